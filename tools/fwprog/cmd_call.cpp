// fwprog call: run the start-up code to main, then call firmware functions
// by name in one session, and print what they did as one JSON object.
#include "fwprog/MachineOptions.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>

namespace fwprog {

namespace {

// Turns the words of the command line into a checked plan, runs it against one emulated machine
// and reports the outcome as JSON. parsePlan reads the calls, dumps and writes without needing a
// machine; resolvePlan then looks the names up in the loaded ELF, and runSession boots the
// firmware and makes the calls in order. The vectors in Resolved run parallel to those in
// CallPlan, so index i means the same call, dump or write in both. A call that does not return
// ends the session but not the report: the JSON goes out first and RunStopped is thrown
// afterwards.
const char *const kCallUsage = "fwprog call ELF [OPTIONS] CALL [-- CALL ...]";

struct CallOptions {
    MachineOptions machine;
    std::vector<std::string> dumps;
    std::vector<std::string> writes;
    bool log = false;
    // Kept so that the callback can fetch the words left after option parsing through remaining().
    CLI::App *cmd = nullptr;
};

// One argument as parsed. An Address stays an expression because there is no ELF yet to resolve it
// against, and a Result stays an index until the call it names has run.
struct Arg {
    enum class Kind { Value, Text, Address, Result } kind;
    uint32_t value = 0;   // Value; Result: the call index
    std::string text;     // Text: the bytes; Address: the expression
    std::string written;  // as on the command line
};

struct Call {
    std::string symbol;
    std::vector<Arg> args;
};

// Gives -1 for a character that is no hex digit, so callers test the sign before using the value.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// C escapes: \n \r \t \0 \\ \" \' \? \a \b \f \v \e, \xHH, octal \NNN.
std::string unescape(const std::string &text, const std::string &arg)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= text.size())
            throw UsageError("argument '" + arg + "': a '\\' ends the text");
        c = text[i];
        switch (c) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'a': out.push_back('\a'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'v': out.push_back('\v'); break;
        case 'e': out.push_back('\x1b'); break;
        case '\\': case '"': case '\'': case '?': out.push_back(c); break;
        case 'x': {
            int v = 0, n = 0;
            // At most two digits are taken, unlike in C, where \x runs on: \x414 gives the byte
            // 0x41 and then the character 4.
            while (n < 2 && i + 1 < text.size() && hexDigit(text[i + 1]) >= 0) {
                v = v * 16 + hexDigit(text[++i]);
                ++n;
            }
            if (n == 0)
                throw UsageError("argument '" + arg + "': \\x without hex digits");
            out.push_back(static_cast<char>(v));
            break;
        }
        default:
            // Up to three octal digits, which also covers \0. For example \101 is 1*64 + 0*8 + 1 =
            // 65, the letter A, while \400 is 256 and is refused because it does not fit a byte.
            if (c >= '0' && c <= '7') {
                int v = c - '0', n = 1;
                while (n < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7') {
                    v = v * 8 + (text[++i] - '0');
                    ++n;
                }
                if (v > 0xFF)
                    throw UsageError("argument '" + arg + "': octal escape above \\377");
                out.push_back(static_cast<char>(v));
                break;
            }
            throw UsageError("argument '" + arg + "': unknown escape '\\" + std::string(1, c) + "'");
        }
    }
    return out;
}

// The prefix decides the kind, and a word with none of the prefixes must be an integer. callIndex
// is the index the call being parsed will have.
Arg parseArg(const std::string &word, size_t callIndex)
{
    Arg a;
    a.written = word;
    if (word.rfind("s:", 0) == 0) {
        a.kind = Arg::Kind::Text;
        a.text = unescape(word.substr(2), word);
    } else if (!word.empty() && word[0] == '@') {
        a.kind = Arg::Kind::Address;
        a.text = word.substr(1);
        if (a.text.empty())
            throw UsageError("malformed argument '" + word + "': '@' needs a symbol");
    } else if (!word.empty() && word[0] == '$') {
        a.kind = Arg::Kind::Result;
        uint64_t n = 0;
        // The test of the first character makes a digit follow the '$' directly, whatever else
        // parseUint64 would accept; the size test before it keeps word[1] in range.
        if (!parseUint64(word.substr(1), n) || word.size() < 2 || !std::isdigit(static_cast<unsigned char>(word[1])))
            throw UsageError("malformed argument '" + word + "': '$' takes a call number");
        // Call i runs after calls 0 to i-1 have returned, so an index below i is sure to have an
        // entry when callArguments reads results[a.value]. Call 0 can therefore take no $N at all.
        if (n >= callIndex)
            throw UsageError("argument '" + word + "' of call " + std::to_string(callIndex) +
                             " refers to a call that has not run before it");
        a.value = static_cast<uint32_t>(n);
    } else {
        a.kind = Arg::Kind::Value;
        if (!parseInt32(word, a.value))
            throw UsageError("malformed argument '" + word +
                             "': expected an integer, s:TEXT, @SYMBOL[+OFFSET] or $N");
    }
    return a;
}

// Splits the words at each "--". The words f 1 -- g $0 give two calls: f with the value 1, then g
// with the result of f.
std::vector<Call> parseCalls(const std::vector<std::string> &words)
{
    std::vector<Call> calls;
    Call current;
    // Ends the call being collected. The fresh Call matters, as a moved-from one has unspecified
    // contents and the loop tells a new call by its empty symbol.
    auto close = [&] {
        if (current.symbol.empty())
            throw UsageError("empty call: each CALL is SYMBOL ARG...");
        calls.push_back(std::move(current));
        current = Call{};
    };
    for (const std::string &w : words) {
        // Catches an option placed too late, which would otherwise be taken for a symbol or an
        // argument. A letter must follow the dashes, so the separator "--" and negative numbers
        // such as -1 pass.
        if (w.size() > 2 && w.compare(0, 2, "--") == 0 && std::isalpha(static_cast<unsigned char>(w[2])))
            throw UsageError("option '" + w + "' after the first call: options come before the first CALL (" +
                             kCallUsage + ")");
        if (w == "--") {
            close();
        } else if (current.symbol.empty()) {
            current.symbol = w;
        } else {
            if (current.args.size() == sim::kMaxCallArgs)
                throw UsageError("call " + std::to_string(calls.size()) + " (" + current.symbol + "): more than " +
                                 std::to_string(sim::kMaxCallArgs) + " arguments, the most the harness passes");
            current.args.push_back(parseArg(w, calls.size()));
        }
    }
    // The last call has no separator after it. This also refuses an empty word list and a trailing
    // "--", so the returned vector holds at least one call.
    close();
    return calls;
}

// written is the option's text as given and becomes the key in the JSON; where is the part before
// the last colon, resolved later.
struct Dump {
    std::string written, where;
    uint32_t length;
};

Dump parseDump(const std::string &spec)
{
    size_t colon = spec.rfind(':');
    uint64_t len = 0;
    // The missing colon is tested first, since npos + 1 would wrap to 0 and parse the whole text
    // as the length. The length is bounded before it is narrowed to 32 bits. A length of 0 is
    // accepted and dumps as an empty string.
    if (colon == std::string::npos || colon == 0 || !parseUint64(spec.substr(colon + 1), len) ||
        len > sim::kDramSize)
        throw UsageError("--dump '" + spec + "': expected SYMBOL[+OFFSET]:LENGTH");
    return {spec, spec.substr(0, colon), static_cast<uint32_t>(len)};
}

std::vector<uint8_t> parseHexBytes(const std::string &hex, const std::string &spec)
{
    if (hex.empty() || hex.size() % 2)
        throw UsageError("--write '" + spec + "': expected an even number of hex digits after '='");
    std::vector<uint8_t> out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            throw UsageError("--write '" + spec + "': '" + hex.substr(i, 2) + "' is not a hex byte");
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

// Bytes as code points U+0000-U+00FF, so that JSON shows 0x80-0xFF as \u0080-\u00ff.
std::string latin1ToUtf8(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // A byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 |
            // 0x29 = 0xA9. Raw bytes would not do, because the JSON library throws on strings that
            // are not valid UTF-8.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string hexString(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Turns the emulator's lookup error into a usage error that names the option or argument at fault.
uint32_t resolveOrThrow(sim::Machine &m, const std::string &expr, const std::string &what)
{
    try {
        return m.resolve(expr);
    } catch (const sim::Error &e) {
        throw UsageError(what + ": " + e.what());
    }
}

struct Write {
    std::string where;
    std::vector<uint8_t> bytes;
};

// What the command line asks for, parsed before any machine exists.
struct CallPlan {
    std::vector<Call> calls;
    std::vector<Dump> dumps;
    std::vector<Write> writes;
};

CallPlan parsePlan(const CallOptions &o)
{
    CallPlan plan;
    plan.calls = parseCalls(o.cmd->remaining());
    for (const std::string &d : o.dumps)
        plan.dumps.push_back(parseDump(d));
    for (const std::string &w : o.writes) {
        size_t eq = w.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError("--write '" + w + "': expected SYMBOL[+OFFSET]=HEXBYTES");
        plan.writes.push_back({w.substr(0, eq), parseHexBytes(w.substr(eq + 1), w)});
    }
    return plan;
}

// The plan's names as addresses of the loaded ELF; every name is checked
// before anything runs.
struct Resolved {
    std::vector<const sim::ElfSymbol *> targets;
    std::vector<uint32_t> dumpAddrs, writeAddrs;
};

Resolved resolvePlan(sim::Machine &m, const CallPlan &plan, const std::string &elf)
{
    Resolved r;
    for (const Call &c : plan.calls) {
        const sim::ElfSymbol *s = nullptr;
        try {
            s = m.elf().find(c.symbol);
        } catch (const sim::Error &e) {
            throw UsageError(e.what());
        }
        if (!s)
            throw UsageError("unknown symbol '" + c.symbol + "' in " + elf);
        if (!s->function)
            throw UsageError("symbol '" + c.symbol + "' in " + elf + " is not a function");
        r.targets.push_back(s);
        // The address is looked up here just to report a bad name early; the result is dropped and
        // callArguments resolves it again.
        for (const Arg &a : c.args)
            if (a.kind == Arg::Kind::Address)
                resolveOrThrow(m, a.text, "argument '" + a.written + "'");
    }
    for (const Dump &d : plan.dumps) {
        uint32_t addr = resolveOrThrow(m, d.where, "--dump '" + d.written + "'");
        // The sum is made in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the
        // check.
        if (uint64_t(addr) + d.length > sim::kDramSize)
            throw UsageError("--dump '" + d.written + "': the range lies outside DRAM");
        r.dumpAddrs.push_back(addr);
    }
    for (const Write &w : plan.writes) {
        uint32_t addr = resolveOrThrow(m, w.where, "--write '" + w.where + "'");
        if (uint64_t(addr) + w.bytes.size() > sim::kDramSize)
            throw UsageError("--write '" + w.where + "': the range lies outside DRAM");
        r.writeAddrs.push_back(addr);
    }
    return r;
}

// How the session went: the calls' return values, up to the first that did
// not return.
struct Session {
    sim::Stop stop;
    bool allReturned = false;
    // Calls that returned, equal to results.size(). Once the calls have begun, it is also the
    // index of the one that stopped the session.
    size_t done = 0;
    std::vector<uint32_t> results;
};

// The register values of one call; s: texts go to the scratch area.
std::vector<uint32_t> callArguments(sim::Machine &m, const Call &call, const std::vector<uint32_t> &results,
                                    uint32_t &scratch)
{
    std::vector<uint32_t> args;
    for (const Arg &a : call.args) {
        switch (a.kind) {
        case Arg::Kind::Value: args.push_back(a.value); break;
        case Arg::Kind::Address: args.push_back(m.resolve(a.text)); break;
        case Arg::Kind::Result: args.push_back(results[a.value]); break;
        case Arg::Kind::Text: {
            // One more byte for the terminating NUL. The size comes from the string, so a \0
            // inside the text is copied along with what follows it.
            uint32_t len = static_cast<uint32_t>(a.text.size()) + 1;
            if (uint64_t(scratch) + len > sim::kScratchEnd)
                throw UsageError("the s: texts do not fit in the scratch area");
            m.write(scratch, a.text.c_str(), len);
            args.push_back(scratch);
            // Rounds up to the next multiple of 8: from an aligned address, a text of 6 bytes with
            // its NUL advances by 8, and one of 9 by 16. scratch is the caller's variable, so
            // later calls place their texts after the earlier ones, and a pointer the firmware has
            // kept still finds its text.
            scratch = (scratch + len + 7) & ~7u;
            break;
        }
        }
    }
    return args;
}

Session runSession(sim::Machine &m, const CallPlan &plan, const Resolved &where)
{
    Session s;
    try {
        m.startSession();
    } catch (const sim::Error &e) {
        // A failed start-up is recorded as a stop instead of being passed on, so that the JSON can
        // still report it.
        s.stop.kind = sim::Stop::Kind::Fault;
        s.stop.message = e.what();
    }
    if (!m.inSession())
        return s;
    // The writes come after the start-up code, so nothing it stores can undo them.
    for (size_t i = 0; i < plan.writes.size(); ++i)
        m.write(where.writeAddrs[i], plan.writes[i].bytes.data(), static_cast<uint32_t>(plan.writes[i].bytes.size()));
    uint32_t scratch = sim::kScratchBegin;
    s.allReturned = true;
    for (size_t i = 0; i < plan.calls.size(); ++i) {
        const std::vector<uint32_t> args = callArguments(m, plan.calls[i], s.results, scratch);
        sim::CallResult r = m.callAddress(where.targets[i]->address, where.targets[i]->thumb, args);
        s.stop = r.stop;
        if (!r.returned()) {
            s.allReturned = false;
            break;
        }
        // Reached just when the call returned, which keeps results and done in step for $N.
        s.results.push_back(r.r0);
        ++s.done;
    }
    return s;
}

nlohmann::json stopJson(const sim::Machine &m, const Session &s, size_t calls, bool log)
{
    nlohmann::json j;
    if (s.allReturned) {
        j["kind"] = "returned";
        j["message"] = "all " + std::to_string(calls) + " calls returned";
    } else {
        j["kind"] = s.stop.kindName();
        j["message"] = s.stop.message;
        j["pc"] = s.stop.pc;
        // With kind and message, this tells a reader of the JSON how far the session got; the
        // results before it are in "returns".
        j["call"] = s.done;
        nlohmann::json recent = nlohmann::json::array();
        for (const sim::AccessRun &a : m.recentAccesses())
            recent.push_back(m.formatAccess(a));
        j["last_accesses"] = std::move(recent);
    }
    j["instructions"] = m.instructions();
    j["time_ns"] = m.now_ns();
    if (log && m.logDropped())
        j["log_dropped"] = m.logDropped(); // accesses beyond the log's limit
    return j;
}

// The JSON on stdout. The log goes out entry by entry (spliced in where its
// empty array stands): as one JSON tree an endless poll's millions of reads
// took gigabytes.
void printCallJson(const sim::Machine &m, const nlohmann::json &out, bool log)
{
    // The indent of 2 is part of what logKey matches below, so the two must change together.
    // Non-ASCII characters are escaped, which leaves the output plain ASCII.
    const std::string text = out.dump(2, ' ', true);
    // No string value holds an unescaped quote, so this is the key itself.
    const std::string logKey = "\n  \"log\": []";
    // The key starts with a real newline and two spaces. Newlines inside strings are escaped and
    // nested keys are indented further, so the match is the top-level "log".
    const size_t at = log ? text.find(logKey) : std::string::npos;
    if (at == std::string::npos) {
        std::printf("%s\n", text.c_str());
        return;
    }
    // Indexed by the numeric value of the access kind, so the order must follow that enum.
    static const char *ops[] = {"read", "write", "cache"};
    std::fwrite(text.data(), 1, at, stdout);
    std::fputs("\n  \"log\": [", stdout);
    // The first entry needs no comma before it; the loop switches to the comma form after printing
    // one.
    const char *sep = "\n    ";
    for (const sim::Access &a : m.accessLog()) {
        const nlohmann::json e = {{"block", a.block},     {"offset", a.offset}, {"op", ops[static_cast<int>(a.kind)]},
                                  {"value", a.value},     {"pc", a.pc},         {"time_ns", a.time_ns}};
        std::fputs(sep, stdout);
        std::fputs(e.dump(-1, ' ', true).c_str(), stdout);
        sep = ",\n    ";
    }
    // An empty log closes on the same line as "[]"; otherwise the bracket goes on a line of its
    // own.
    std::fputs(m.accessLog().empty() ? "]" : "\n  ]", stdout);
    const size_t rest = at + logKey.size();
    std::fwrite(text.data() + rest, 1, text.size() - rest, stdout);
    std::fputs("\n", stdout);
}

void runCall(CallOptions &o)
{
    // Parsed first, so a malformed command line is refused before the machine is built.
    const CallPlan plan = parsePlan(o);
    auto machine = buildMachine(o.machine);
    sim::StandardMachine &m = *machine;
    m.setLogging(o.log);
    const Resolved where = resolvePlan(m, plan, o.machine.elf);
    const Session session = runSession(m, plan, where);
    // Also reached after a call that did not return, since runSession hands that back in its
    // result instead of throwing.
    finishMachine(m);

    nlohmann::json out;
    out["returns"] = nlohmann::json::array();
    // Return values are shown signed: an r0 of 0xFFFFFFFF prints as -1.
    for (uint32_t r0 : session.results)
        out["returns"].push_back(static_cast<int32_t>(r0));
    out["console"] = latin1ToUtf8(m.console());
    out["dumps"] = nlohmann::json::object();
    // Memory is read after the calls, also when one of them stopped. The key is the option's text,
    // so the same --dump given twice yields one entry.
    for (size_t i = 0; i < plan.dumps.size(); ++i)
        out["dumps"][plan.dumps[i].written] = hexString(m.read(where.dumpAddrs[i], plan.dumps[i].length));
    // An empty placeholder that printCallJson finds in the text and fills; its key and emptiness
    // are what the search there relies on.
    if (o.log)
        out["log"] = nlohmann::json::array();
    out["stop"] = stopJson(m, session, plan.calls.size(), o.log);
    printCallJson(m, out, o.log);
    // Flushed before the throw, so the JSON is out ahead of any error report.
    std::fflush(stdout);
    if (!session.allReturned)
        throw RunStopped("call " + std::to_string(session.done) + " (" +
                         (session.done < plan.calls.size() ? plan.calls[session.done].symbol : std::string("start-up")) +
                         ") did not return: " + session.stop.message);
}

} // namespace

void addCallCommand(CLI::App &app)
{
    // Shared with the callback, which runs after this function has returned; the options below
    // also store into this object during parsing.
    auto opts = std::make_shared<CallOptions>();
    CLI::App *cmd = app.add_subcommand(
        "call",
        "Run the start-up code until main, then call firmware functions in its place, in one session\n"
        "(they share the firmware's state). Usage: " + std::string(kCallUsage) + "\n"
        "Options come before the first CALL: every word from the first CALL on is part of a call.\n"
        "CALL is SYMBOL ARG...; an ARG is an integer (decimal or 0x hex, negative allowed), s:TEXT\n"
        "(the text with C escapes, NUL-terminated, placed in scratch DRAM; its address is passed),\n"
        "@SYMBOL[+OFFSET] (an address) or $N (the return value of call N, from 0).\n"
        "Prints one JSON object: returns, console, dumps, log (with --log) and stop.\n"
        "Exit status 0 when every call returned, 4 when one did not (the JSON says where).");
    opts->cmd = cmd;
    addMachineOptions(*cmd, opts->machine);
    // Without allow_extra_args(false) a vector option would go on taking words, and in --dump
    // buf:16 f 1 it would swallow the call f 1.
    cmd->add_option("--dump", opts->dumps,
                    "SYMBOL[+OFFSET]:LENGTH or 0xADDR[+OFFSET]:LENGTH: memory after the calls, as hex (repeatable)")
        ->allow_extra_args(false);
    cmd->add_option("--write", opts->writes,
                    "SYMBOL[+OFFSET]=HEXBYTES: written after the start-up, before the first call (repeatable)")
        ->allow_extra_args(false);
    cmd->add_flag("--log", opts->log, "include the register access log");
    // Makes CLI11 stop at the first word it does not know and leave the rest in remaining(), so
    // that -1 in a call is not read as an option.
    cmd->prefix_command();
    cmd->callback([opts] {
        // parseCalls would refuse an empty list too, but its message would not show the usage.
        if (opts->cmd->remaining().empty())
            throw UsageError(std::string("call: no CALL given (") + kCallUsage + ")");
        runCall(*opts);
    });
}

} // namespace fwprog
