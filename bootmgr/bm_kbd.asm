; bm_kbd.asm - the resident German keyboard driver: its installation, and
; the driver block that is copied into the top kilobyte of base memory
; (part of main.asm).
;
; The block runs at S:0000 (S = its own segment), so every address inside
; it is taken relative to kbd_block (KBD(label)). Only its first
; KBD_COPY_SIZE bytes are in the image: the previous INT 09h handler and
; the segment of the INT 21h vector seen at installation are stored
; behind them.

%define KBD(label) ((label) - kbd_block)

KBD_KEYS        equ 23                  ; keys in the table
KBD_CAPS_KEYS   equ 7                   ; the first ones are letters

; ---------------------------------------------------------------------------
; kbd_install - base memory lowered by 1 KB, the block copied to the
; kilobyte given up (segment S = new size * 40h), the old INT 09h and
; INT 15h vectors kept in the block and INT 09h pointed at the handler
; (interrupts off meanwhile); S at C006h. Where the BIOS calls the keyboard
; intercept from its INT 09h (INT 15h/C0h, feature byte 1 bit 4), INT 15h
; is hooked as well and INT 09h only chains: the BIOS alone reads port 60h.
; Destroys: AX, BX, CX, DX, SI, DI, ES.
; ---------------------------------------------------------------------------
kbd_install:
        mov  ah, 0xC0
        int  0x15                       ; ES:BX = system configuration table
        mov  dx, KBD(kbd_handler)       ; the driver reads port 60h
        jc   .no_intercept
        test byte [es:bx + kCfgFeature1], kCfgIntercept
        jz   .no_intercept
        mov  dl, KBD(kbd_chained)       ; the BIOS reads it
.no_intercept:
        mov  ax, [kBdaBaseMemory]
        dec  ax
        mov  [kBdaBaseMemory], ax
        shl  ax, 6                      ; KB -> segment
        mov  es, ax
        mov  [kWorkKbdSegment], ax
        mov  si, kbd_block
        xor  di, di
        mov  cx, KBD_COPY_SIZE
        rep  movsb                      ; DI = KBD(kbd_prev) now
        cli
        mov  si, kIvtKeyboard
        movsw                           ; previous handler, offset and segment
        movsw
        mov  si, kIvtDos + 2
        movsw                           ; INT 21h segment as the BIOS left it
        mov  si, kIvtSystem
        movsw                           ; previous INT 15h handler
        movsw
        mov  [kIvtKeyboard], dx
        mov  [kIvtKeyboard + 2], es
        cmp  dl, KBD(kbd_handler) & 0xFF
        je   .hooked
        mov  word [kIvtSystem], KBD(kbd_intercept)
        mov  [kIvtSystem + 2], es
.hooked:
        sti
        ret

kIvtKeyboard    equ 0x09 * 4
kIvtSystem      equ 0x15 * 4
kIvtDos         equ 0x21 * 4
kCfgFeature1    equ 5                   ; INT 15h/C0h table: feature byte 1
kCfgIntercept   equ 0x10                ;   INT 09h calls INT 15h/4Fh

; ===========================================================================
; The driver block.
; ===========================================================================
kbd_block:
kbd_message:
        db   0xDB, " QZKBDGR V4.0 ", 0x04, " German keyboard loaded", 13, 10
        db   "AltGr+Num-Entf: ./,", 13, 10, 10, 0

; scan codes, then the Normal, Shift, Ctrl and AltGr rows (00h: passed on)
kbd_scans:
        db   0x10, 0x32, 0x1A, 0x27, 0x28, 0x15, 0x2C, 0x1B, 0x2B, 0x35, 0x34, 0x33
        db   0x56, 0x29, 0x03, 0x04, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D
kbd_normal:
        db   'q', 'm', 0x81, 0x94, 0x84, 'z', 'y', '+', '#', '-', '.', ','
        db   '<', '^', '2', '3', '6', '7', '8', '9', '0', 0xE1, "'"
kbd_shift:
        db   'Q', 'M', 0x9A, 0x99, 0x8E, 'Z', 'Y', '*', "'", '_', ':', ';'
        db   '>', 0xF8, '"', 0x15, '&', '/', '(', ')', '=', '?', '`'
kbd_ctrl:
        db   0x11, 0x0D, 0, 0, 0, 0x1A, 0x19, 0, 0, 0, 0, 0
        db   0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1C, 0
kbd_altgr:
        db   '@', 0xE6, 0xFE, 0xAE, 0xAF, 0xF7, 0xFF, '~', 0xFB, 0xF1, 0xF2, 0xF3
        db   '|', 0xDB, 0xFD, 0xFC, 0xAB, '{', '[', ']', '}', '\', 0xAC
%if kbd_normal - kbd_scans != KBD_KEYS || kbd_shift - kbd_normal != KBD_KEYS || kbd_ctrl - kbd_shift != KBD_KEYS || kbd_altgr - kbd_ctrl != KBD_KEYS
 %error "the key table rows must hold 23 keys each"
%endif

kbd_decimal:
        db   '.'                        ; keypad decimal key, toggled to ','

; ---------------------------------------------------------------------------
; kbd_handler - INT 09h where the BIOS offers no keyboard intercept: the
; driver reads the scan code from port 60h itself; a key it stores (or the
; decimal toggle) is acknowledged and the interrupt ended here, any other
; goes to the previous handler through kbd_chained.
; ---------------------------------------------------------------------------
kbd_handler:
        push ax
        in   al, 0x60
        call kbd_key
        pop  ax
        jc   kbd_chained.pass           ; CF = 1 on: both corrections
        call kbd_acknowledge
        iret

; ---------------------------------------------------------------------------
; kbd_chained - INT 09h where the BIOS calls the intercept (kbd_intercept
; sees each scan code the BIOS reads): only the previous handler reads the
; port. Then what it stored is corrected: the keypad decimal point gets the
; current decimal character, and, when the driver read the port itself
; (CF = 1, kept by the previous handler's IRET), "-" with scan 35h becomes
; "/"; behind the intercept that word can be the driver's own "-".
; ---------------------------------------------------------------------------
kbd_chained:
        clc
.pass:
        pusha
        push ds
        push byte 0
        pop  ds
        mov  si, BDA                    ; DS:SI = BIOS keyboard data
        mov  bx, [si + TAIL]
        pushf
        call far [cs:KBD(kbd_prev)]
        mov  ax, [bx + si + WORDS]
        jnc  .not_minus
        cmp  ax, 0x352D
        jne  .not_minus
        mov  byte [bx + si + WORDS], '/'
.not_minus:
        cmp  ax, 0x532E
        jne  .return
        mov  al, [cs:KBD(kbd_decimal)]
        mov  [bx + si + WORDS], al
.return:
        pop  ds
        popa
        iret

; ---------------------------------------------------------------------------
; kbd_intercept - INT 15h. AH = 4Fh (the BIOS's INT 09h with the scan code
; in AL): CF = 0 when the driver took the key (stored it, or toggled the
; decimal character), CF = 1 and AL unchanged when the BIOS is to go on
; with it. Every other function goes to the previous INT 15h handler.
; ---------------------------------------------------------------------------
kbd_intercept:
        cmp  ah, 0x4F
        jne  .chain
        call kbd_key
        retf 2
.chain:
        jmp  far [cs:KBD(kbd_prev_system)]

; ---------------------------------------------------------------------------
; kbd_key - one scan code AL: a key of the table goes into the BIOS
; keyboard buffer with its German character (CF = 0); every other key, a
; key whose character is 00h, and a mapped key with the buffer full are
; left to the previous handler (CF = 1). Num Lock and Caps Lock click;
; AltGr + keypad decimal toggles the decimal character (CF = 0); left
; Ctrl + left Alt + Insert ends a DOS program. Destroys: nothing.
; ---------------------------------------------------------------------------
kbd_key:
        pusha
        push ds
        push es
        cld                             ; (the interrupted code's DF)
        push cs
        pop  es                         ; ES = the block
        push byte 0
        pop  ds
        mov  si, BDA                    ; DS:SI = BIOS keyboard data

        cmp  al, 0x45                   ; Num Lock or Caps Lock pressed:
        je   .click                     ; one click
        cmp  al, 0x3A
        jne  .clicked
.click:
        mov  ah, al
        in   al, kPortSpeaker
        xor  al, 0x02
        out  kPortSpeaker, al
        mov  al, ah
.clicked:

        cmp  al, 0x53                   ; AltGr + keypad decimal: toggle
        jne  .not_toggle
        test byte [si + FLAGS3], kKbdRightAlt
        jz   .not_toggle
        xor  byte [es:KBD(kbd_decimal)], '.' ^ ','
        jmp  .done
.not_toggle:

        cmp  al, 0x52                   ; left Ctrl + left Alt + Insert
        jne  .not_break
        mov  ah, [si + FLAGS2]
        not  ah
        test ah, kKbdLeftCtrl | kKbdLeftAlt
        jnz  .not_break
        ; only while a DOS runs: no DOS has moved INT 21h out of the
        ; segment the BIOS left it in
        mov  bx, [kIvtDos + 2]
        cmp  bx, [es:KBD(kbd_dos)]
        je   .not_break                 ; no DOS: an ordinary key
        call kbd_acknowledge
        mov  al, 0xAE                   ; the keyboard on again (a BIOS
        out  0x64, al                   ; whose INT 09h is left here)
        sti
        mov  al, 13
        int  0x29
        mov  al, 7
        int  0x29
        mov  ax, 0x4CFF
        int  0x21
.not_break:

        test byte [si + FLAGS3], kKbdPrefixE0 | kKbdPrefixE1
        jnz  .pass
        mov  di, KBD(kbd_scans)
        mov  cx, KBD_KEYS
        repne scasb
        jne  .pass
        lea  bx, [di - KBD(kbd_scans) - 1]      ; BX = key index
        mov  ah, [si + SHIFT]
        test ah, kKbdCtrl | kKbdAlt
        jnz  .ctrl_alt
        ; neither Ctrl nor Alt: the Shift row when Shift XOR Caps Lock,
        ; Caps Lock counting for the letters only
        mov  di, KBD(kbd_normal)
        cmp  bl, KBD_CAPS_KEYS
        jb   .letter
        and  ah, ~kKbdCapsLock & 0xFF
.letter:
        test ah, kKbdShift
        jz   .caps
        xor  ah, kKbdCapsLock
.caps:
        test ah, kKbdCapsLock
        jz   .lookup
        mov  di, KBD(kbd_shift)
.lookup:                                ; AL = scan code
        mov  ah, al
        mov  al, [es:bx + di]
        test al, al
        jz   .pass
.store:                                 ; AX = word for the buffer
        mov  bx, [si + TAIL]
        lea  di, [bx + 2]
        cmp  di, [si + BUFEND]
        jne  .wrapped
        mov  di, [si + BUFSTART]
.wrapped:
        cmp  di, [si + HEAD]
        je   .pass                      ; full: the previous handler says so
        mov  [bx + si + WORDS], ax      ; the word, then the tail
        mov  [si + TAIL], di
.done:
        clc
        db   0xB0                       ; (mov al, imm8: skips the stc)
.pass:
        stc
        pop  es                         ; (popa gives AL back)
        pop  ds
        popa
        ret

.ctrl_alt:                              ; Ctrl or Alt alone, no Shift
        and  ah, kKbdCtrl | kKbdAlt | kKbdShift
        mov  di, KBD(kbd_ctrl)
        cmp  ah, kKbdCtrl
        je   .lookup
        cmp  ah, kKbdAlt
        jne  .pass                      ; Ctrl and Alt, or with Shift
        mov  di, KBD(kbd_altgr)
        test byte [si + FLAGS2], kKbdLeftAlt
        jz   .lookup
        ; left Alt: Alt+Z and Alt+Y by their German labels (15h and 2Ch
        ; swapped, character 00h)
        cmp  al, 0x15
        je   .swap
        cmp  al, 0x2C
        jne  .pass
.swap:
        mov  ah, al
        xor  ah, 0x15 ^ 0x2C
        xor  al, al
        jmp  .store

; kbd_acknowledge - keyboard acknowledge, end of interrupt. Destroys: nothing.
kbd_acknowledge:
        push ax
        in   al, kPortSpeaker
        or   al, 0x80
        out  kPortSpeaker, al
        and  al, 0x7F
        out  kPortSpeaker, al
        mov  al, 0x20
        out  0x20, al
        pop  ax
        ret

KBD_COPY_SIZE   equ $ - kbd_block
kbd_prev        equ kbd_block + KBD_COPY_SIZE       ; dd, filled at installation
kbd_dos         equ kbd_prev + 4                    ; dw, filled at installation
kbd_prev_system equ kbd_dos + 2                     ; dd, filled at installation
%if (KBD(kbd_handler) >> 8) != (KBD(kbd_chained) >> 8)
 %error "the two INT 09h handlers must share the high byte of their offset"
%endif

%if KBD_COPY_SIZE + 10 > kKbdDriverBlockSize
 %error "the keyboard driver block is larger than its 520 bytes"
%endif

; BIOS keyboard data, addressed from BDA = 0000:0480 so that every field
; is a byte displacement away
BDA             equ 0x0480
WORDS           equ 0x0400 - BDA        ; + buffer offset: a buffer word
SHIFT           equ 0x0417 - BDA        ; shift flags
FLAGS2          equ 0x0418 - BDA        ; left Ctrl, left Alt
HEAD            equ 0x041A - BDA
TAIL            equ 0x041C - BDA
BUFSTART        equ 0x0480 - BDA
BUFEND          equ 0x0482 - BDA
FLAGS3          equ 0x0496 - BDA        ; E1h/E0h prefixes, right Alt
kKbdShift       equ 0x03                ; 0417h: right or left Shift
kKbdCtrl        equ 0x04
kKbdAlt         equ 0x08
kKbdCapsLock    equ 0x40
kKbdLeftCtrl    equ 0x01                ; 0418h
kKbdLeftAlt     equ 0x02
kKbdPrefixE1    equ 0x01                ; 0496h
kKbdPrefixE0    equ 0x02
kKbdRightAlt    equ 0x08
