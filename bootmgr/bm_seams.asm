; bm_seams.asm - the places where the boot-time login and the resident
; German keyboard driver plug in (part of main.asm). Until they are built:
;   login        - admits nobody to any entry: it returns the rights 80h
;                  (in use, nothing allowed), so a multi-user machine shows
;                  an empty menu and every start is refused with a message;
;                  nothing starts without a login.
;   kbd_install  - installs nothing; the driver segment stays 0000h.
; Their room in the image: KBD_INSTALL_RESERVE bytes of installation code
; plus the 520-byte driver block (kKbdDriverBlockSize) must stay free; the
; build warns when they would not fit.

KBD_INSTALL_RESERVE equ 64

; ---------------------------------------------------------------------------
; login - multi-user mode: asks for name and password in window 3 and
; returns the rights byte of the accepted user.
; Out: AL = rights (bit 7 set). Destroys: AX, BX, CX, DX, SI, DI, BP, ES.
; ---------------------------------------------------------------------------
login:
        mov  al, kRightInUse
        ret

; ---------------------------------------------------------------------------
; kbd_install - copies the driver block to the top kilobyte of base memory,
; hooks INT 09h and keeps the driver segment at C006h.
; Destroys: AX, BX, CX, DX, SI, DI, ES.
; ---------------------------------------------------------------------------
kbd_install:
        mov  word [kWorkKbdSegment], 0
        ret

; ---------------------------------------------------------------------------
; kbd_print_message - when the driver is installed, teletypes its load
; message (zero-terminated at driver segment:0000). Destroys: nothing.
; ---------------------------------------------------------------------------
kbd_print_message:
        push ax
        push si
        push ds
        mov  ax, [kWorkKbdSegment]
        test ax, ax
        jz   .done
        mov  ds, ax
        xor  si, si
        call teletype
.done:
        pop  ds
        pop  si
        pop  ax
        ret
