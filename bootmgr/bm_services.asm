; bm_services.asm - ticks, click, teletype and disk helpers (part of
; main.asm).

; ---------------------------------------------------------------------------
; wait_next_tick - waits until the low byte of the BIOS tick count
; (0000:046C) changes. Counting changes rather than comparing with a target
; value makes every wait end across the midnight reset of the count (the
; jump back to 0 is one more change). Destroys: nothing.
; ---------------------------------------------------------------------------
wait_next_tick:
        push ax
        mov  al, [kBdaTicks]
.wait:
        cmp  al, [kBdaTicks]
        je   .wait
        pop  ax
        ret

; ---------------------------------------------------------------------------
; wait_ticks - waits for CX tick changes (CX = 0: no wait).
; Destroys: CX.
; ---------------------------------------------------------------------------
wait_ticks:
        jcxz .done
.tick:
        call wait_next_tick
        loop .tick
.done:
        ret

; ---------------------------------------------------------------------------
; click - with the key-click option, inverts bit 1 of port 61h once.
; Destroys: nothing (flags aside).
; ---------------------------------------------------------------------------
click:
        test byte [MBR_OPTIONS], kOptKeyClick
        jz   .done
        push ax
        in   al, kPortSpeaker
        xor  al, 0x02
        out  kPortSpeaker, al
        pop  ax
.done:
        ret

; ---------------------------------------------------------------------------
; teletype_char - AL through the BIOS teletype (page 0). teletype - the
; zero-terminated text at DS:SI. beep - the bell character through the
; teletype. Destroys: nothing (teletype: SI advanced past the terminator;
; beep: AL).
; ---------------------------------------------------------------------------
teletype:
        push ax
.char:
        lodsb
        test al, al
        jz   .done
        call teletype_char
        jmp  .char
.done:
        pop  ax
        ret
beep:
        mov  al, 0x07
teletype_char:
        push ax
        push bx
        mov  ah, 0x0E
        mov  bx, 0x0007
        int  0x10
        pop  bx
        pop  ax
        ret

; ---------------------------------------------------------------------------
; reset_video - sets the video mode the BIOS reports as current again
; (clears the screen, undoes palette, font and cell width). Destroys: AX.
; ---------------------------------------------------------------------------
reset_video:
        mov  al, [kBdaVideoMode]
        xor  ah, ah
        int  0x10
        ret

; ---------------------------------------------------------------------------
; reset_disk - INT 13h function 00h on drive DL. Destroys: AX.
; ---------------------------------------------------------------------------
reset_disk:
        xor  ax, ax
        int  0x13
        ret

; ---------------------------------------------------------------------------
; read_screen_block - reads the 8 sectors of the screen block (sector 3 of
; cylinder 0, head 0, drive 80h) to 0000:D000; up to three attempts with a
; disk reset between them. When every attempt fails the window table is
; cleared (no window draws anything) and SCREEN_MISSING is set; the menu
; then works on the bare background. Sets SCREEN_READ either way; a
; second call does nothing. Destroys: AX, BX, CX, DX, DI, BP, ES.
; ---------------------------------------------------------------------------
read_screen_block:
        test byte [screen_state], SCREEN_READ
        jnz  .done
        mov  bp, DISK_ATTEMPTS
.attempt:
        push ds
        pop  es                         ; ES = 0
        mov  bx, kAddrScreenBlock
        mov  ax, 0x0200 | kScreenBlockSectors
        mov  cx, kSectorScreenBlock
        mov  dx, kBootDrive
        int  0x13
        jnc  .done
        call reset_disk
        dec  bp
        jnz  .attempt
        mov  di, kAddrScreenBlock + kWindowTable
        mov  cx, kWindowCount * kWindowTableEntrySize / 2
        xor  ax, ax
        rep  stosw
        or   byte [screen_state], SCREEN_MISSING
.done:
        or   byte [screen_state], SCREEN_READ
        ret
