/*
 * Address table of the image set: nine begin words, then nine end words, in
 * kind order. The link step resolves each word from the labels around the
 * images; an absent image resolves to 0 in both words.
 */
    .section .fwimgtable, "a"
    .balign 4
    .global begin_bst_image, begin_bld_image, begin_pba_image, begin_sys_image, begin_rom_image
    .global begin_dsp_image, begin_lnx_image, begin_dtb_image, begin_rfs_image
    .global end_bst_image, end_bld_image, end_pba_image, end_sys_image, end_rom_image
    .global end_dsp_image, end_lnx_image, end_dtb_image, end_rfs_image
begin_bst_image: .word __BEGIN_BST_IMAGE__
begin_bld_image: .word __BEGIN_BLD_IMAGE__
begin_pba_image: .word __BEGIN_PBA_IMAGE__
begin_sys_image: .word __BEGIN_SYS_IMAGE__
begin_rom_image: .word __BEGIN_ROM_IMAGE__
begin_dsp_image: .word __BEGIN_DSP_IMAGE__
begin_lnx_image: .word __BEGIN_LNX_IMAGE__
begin_dtb_image: .word __BEGIN_DTB_IMAGE__
begin_rfs_image: .word __BEGIN_RFS_IMAGE__
end_bst_image:   .word __END_BST_IMAGE__
end_bld_image:   .word __END_BLD_IMAGE__
end_pba_image:   .word __END_PBA_IMAGE__
end_sys_image:   .word __END_SYS_IMAGE__
end_rom_image:   .word __END_ROM_IMAGE__
end_dsp_image:   .word __END_DSP_IMAGE__
end_lnx_image:   .word __END_LNX_IMAGE__
end_dtb_image:   .word __END_DTB_IMAGE__
end_rfs_image:   .word __END_RFS_IMAGE__
