; screen.asm - the screen block: window table and the four window images.
;
; Build:  gen_screens.py screens.txt screen_windows.inc, then
;         nasm -f bin -I<build>/bootmgr/ screen.asm -o screen.bin
; Limits: exactly 3646 bytes (kScreenBlockSize); every window must sit at
;         the offset and have the size that layout.h gives it (%error
;         guards). The installer pads the block with spaces to 4096 bytes;
;         the main image reads it to 0000:D000.
; Table entry n (n = 0..3) at 6 * n: image offset from the block start,
; width in columns, height in rows (16-bit words). An image is height rows
; of width cells, each cell a character byte then an attribute byte.

%include "layout.inc"

        bits 16
        org  0

screen_start:
%macro window_entry 3                           ; label, width, height
        dw   window_%1 - screen_start, %2, %3
%endmacro
        window_entry menu,    kWindowMenuWidth,    kWindowMenuHeight
        window_entry floppy,  kWindowFloppyWidth,  kWindowFloppyHeight
        window_entry message, kWindowMessageWidth, kWindowMessageHeight
        window_entry login,   kWindowLoginWidth,   kWindowLoginHeight

%include "screen_windows.inc"

%macro check_window 4                           ; label, offset, width, height
 %if window_%1_width != %3 || window_%1_height != %4
  %error "window %1 is drawn with another size than the layout gives"
 %endif
 %if window_%1 - screen_start != %2
  %error "window %1 is not at its layout offset"
 %endif
 %if window_%1_end - window_%1 != 2 * window_%1_width * window_%1_height
  %error "window %1 has the wrong number of cells"
 %endif
%endmacro
        check_window menu, kWindowMenuOffset, kWindowMenuWidth, kWindowMenuHeight
        check_window floppy, kWindowFloppyOffset, kWindowFloppyWidth, kWindowFloppyHeight
        check_window message, kWindowMessageOffset, kWindowMessageWidth, kWindowMessageHeight
        check_window login, kWindowLoginOffset, kWindowLoginWidth, kWindowLoginHeight
%if screen_window_count != kWindowCount
 %error "the description holds another number of windows"
%endif
%if ($ - screen_start) != kScreenBlockSize
 %error "screen block is not 3646 bytes"
%endif
