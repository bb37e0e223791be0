#include "fwprog/FaultGrammar.h"

namespace fwprog {

// Kept beside the fault plan's parser (sim/nand/NandFaults.*): a key added
// there belongs here too.
std::string faultGrammar()
{
    return "Fault lines (--fault LINE, or one a line in --faults FILE; '#' starts a comment):\n"
           "  KIND [KEY=VALUE ...] [once|sticky]\n"
           "  erase-fail        block=B              the erase of block B reports failure\n"
           "  program-fail      block=B [page=P]     a program of page P (any page) of block B fails\n"
           "  bit-errors        block=B page=P [sector=S] [bits=N] [in=main|spare|both]\n"
           "                                         N bits (default 1) flipped at random on reads\n"
           "                                         of the page, in the sector's main bytes, its\n"
           "                                         spare chunk, or both\n"
           "  fio-dma-error     [error=read|addr]    flash I/O DMA status ReadError / AddrError\n"
           "  fdma-error        [status=X] [side=main|spare]\n"
           "                                         flash DMA status error bits (default 0x04000000)\n"
           "  ecc-uncorrectable                      uncorrectable ECC report on a program\n"
           "  hang                                   the controller never finishes the command\n"
           "Every kind also takes operation selectors, counted from 1 over the run:\n"
           "  erase=N reset=N readid=N read=N program=N transfer=N command=N\n"
           "(transfer counts page reads and programs, command counts everything), and block=B,\n"
           "page=P restrict to operations on that page. once (the default) fires at the first\n"
           "match only, sticky at every match (with a counted selector: the Nth and every later).\n"
           "Numbers are decimal or 0x hex; a block, page or sector the device lacks is refused.\n"
           "Example: --fault 'program-fail block=0 sticky'";
}

} // namespace fwprog
