[map symbols main.map]
; main.asm - placeholder while the main image is being written.
%include "layout.inc"
        bits 16
        org  kAddrMainImage
main_entry:
        jmp  $
