; bm_screen.asm - text screen, windows and the boot message box (part of
; main.asm). The screen is 80 x 25 cells at segment [C000h]; cell (row,
; col) is at 160 * row + 2 * col, character byte then attribute byte.

; ---------------------------------------------------------------------------
; cell_address - ES:DI = cell (DH, DL) of the text screen.
; Destroys: nothing else.
; ---------------------------------------------------------------------------
cell_address:
        push ax
        mov  es, [kWorkScreenSegment]
        mov  al, kScreenColumns
        mul  dh
        add  al, dl
        adc  ah, 0
        shl  ax, 1
        xchg ax, di
        pop  ax
        ret

; ---------------------------------------------------------------------------
; clear_screen / fill_background - 4000 cells of a space in 07h / of
; character B0h in 1Fh (twice the visible page). Destroys: nothing.
; ---------------------------------------------------------------------------
clear_screen:
        push ax
        mov  ax, (kAttrCleared << 8) | ' '
        jmp  fill_screen
fill_background:
        push ax
        mov  ax, (kAttrBackground << 8) | kBackgroundChar
fill_screen:                            ; AX = cell, pushed AX on the stack
        push cx
        push di
        push es
        mov  es, [kWorkScreenSegment]
        xor  di, di
        mov  cx, kScreenClearCells
        rep  stosw
        pop  es
        pop  di
        pop  cx
        pop  ax
        ret

; ---------------------------------------------------------------------------
; print_attr_text - writes the attributed text at SI (attribute, chars,
; 00h) from cell (DH, DL) to the right, no wrapping.
; Out: SI = byte after the terminator. Destroys: AX, DI, ES.
; ---------------------------------------------------------------------------
print_attr_text:
        call cell_address
        lodsb
        mov  ah, al
.char:
        lodsb
        test al, al
        jz   .done
        stosw
        jmp  .char
.done:
        ret

; ---------------------------------------------------------------------------
; draw_window - copies window AL (0..3) of the screen block at D000h to the
; screen with its top-left corner at (DH, DL), row by row, and adds the
; shadow: attribute 07h on the two cells right of every row but the first
; and on width + 1 cells of the row below, from column DL + 1. A table
; entry with no rows (the zeroed table of a screen block that could not be
; read) draws nothing.
; Destroys: nothing.
; ---------------------------------------------------------------------------
draw_window:
        pusha
        push es
        mov  ah, kWindowTableEntrySize
        mul  ah
        xchg ax, bx                     ; BX = 6 * window
        mov  si, [kAddrScreenBlock + bx + kWinOffset]
        add  si, kAddrScreenBlock
        mov  bp, [kAddrScreenBlock + bx + kWinWidth]
        mov  bx, [kAddrScreenBlock + bx + kWinHeight]
        test bx, bx
        jz   .done
        call cell_address               ; ES:DI = top-left corner
        xor  dx, dx                     ; DX = image row
.row:
        push di
        mov  cx, bp
        rep  movsw
        test dx, dx
        jz   .first_row
        mov  byte [es:di + 1], kAttrCleared
        mov  byte [es:di + 3], kAttrCleared
.first_row:
        pop  di
        add  di, kScreenColumns * 2
        inc  dx
        cmp  dx, bx
        jb   .row
        add  di, 3                      ; attribute of the cell at DL + 1
        mov  cx, bp
        inc  cx
.shadow:
        mov  byte [es:di], kAttrCleared
        add  di, 2
        loop .shadow
.done:
        pop  es
        popa
        ret

; ---------------------------------------------------------------------------
; save_screen / restore_screen - copy the 4000-byte page to / from
; 0000:E000. Destroys: nothing.
; ---------------------------------------------------------------------------
save_screen:
        pusha
        push ds
        push es
        xor  ax, ax
        mov  es, ax
        mov  ds, [kWorkScreenSegment]
        xor  si, si
        mov  di, kAddrSavedScreen
        jmp  copy_page
restore_screen:
        pusha
        push ds
        push es
        mov  es, [kWorkScreenSegment]
        mov  si, kAddrSavedScreen
        xor  di, di
copy_page:                              ; pushed: all, DS, ES
        mov  cx, kScreenBytes / 2
        rep  movsw
        pop  es
        pop  ds
        popa
        ret

; ---------------------------------------------------------------------------
; message_box - the boot message box: beep, save the screen, window 2 at
; (7, 17), the four attributed texts at SI on rows 9..12 from column 19,
; wait for one key (discarded, no click), restore the screen.
; In: SI = four consecutive attributed texts. Destroys: nothing.
; ---------------------------------------------------------------------------
message_box:
        pusha
        push es
        call beep
        call save_screen
        mov  al, kWindowMessage
        mov  dx, ROWCOL(kWindowMessageRow, kWindowMessageCol)
        call draw_window
        mov  dx, ROWCOL(kMessageFirstRow, kMessageCol)
        mov  cx, 4
.line:
        call print_attr_text
        inc  dh
        loop .line
        xor  ah, ah
        int  0x16
        call restore_screen
        pop  es
        popa
        ret

; ---------------------------------------------------------------------------
; show_cursor / hide_cursor - cursor shape 001Fh (block) / 3F1Fh (hidden).
; Destroys: nothing.
; ---------------------------------------------------------------------------
show_cursor:
        pusha
        mov  cx, 0x001F
        jmp  cursor_shape
hide_cursor:
        pusha
        mov  cx, 0x3F1F
cursor_shape:                           ; pushed: all
        mov  ah, 0x01
        int  0x10
        popa
        ret
