; main.asm - the boot manager's program (the main image).
;
; Build:  nasm -f bin -I<build>/bootmgr/ -I<src>/bootmgr/ main.asm -o main.bin
;         (run in the build directory: it also writes main.map, the symbol
;         map that map2h.py turns into bootmgr_symbols.h for the tests).
; Limits: at most 3584 bytes (kMainImageMaxSize) with 64 of them kept
;         free (%error guards); the keyboard driver block is part of it. Code for
;         8086/80186 (pusha/popa, shifts by constants).
; Entry:  at its first byte, 0000:B000, from the loader stub with SS = 0,
;         SP = 7BFEh, DS = 0, IF = 1 and the option byte copied to C003h.
; Exit:   never returns; it jumps to a started boot sector at 0000:7C00
;         (DL = 80h, DS = 0, SI = 07BEh + 16 * entry, MBR copy at 0600h;
;         from a floppy DL = 00h, DS = 0, SI = 0) or restarts the machine.
;
; Conventions inside the image: DS = 0 everywhere (all data lives in
; segment 0); DF = 0; ES is scratch and is set by every routine that needs
; it (the screen segment for screen writes, 0 for disk buffers). Screen
; positions are passed as DH = row, DL = column. Each routine's banner
; says what it reads, returns and destroys; registers not named survive.
;
; Files: bm_screen.asm (text screen, windows, message box), bm_services.asm
; (ticks, click, teletype, disk helpers), bm_effects.asm (graphic effects),
; bm_start.asm (starting an entry, the floppy), bm_login.asm (login and
; field input), bm_kbd.asm (keyboard driver and its installation),
; bm_texts.asm (texts and tables).

[map symbols main.map]
%include "layout.inc"

        bits 16
        cpu  186
        org  kAddrMainImage

MBR_OPTIONS     equ kAddrBootMbr + kMbrOptionByte
MBR_MODE        equ kAddrBootMbr + kMbrModeByte
MBR_DIGIT       equ kAddrBootMbr + kMbrCountdownDigit
MBR_NAMES       equ kAddrBootMbr + kMbrEntryNames
PART_TABLE      equ kAddrBootMbr + kMbrPartitionTable
COPY_TABLE      equ kAddrMbrCopy + kMbrPartitionTable

%define ROWCOL(r, c) (((r) << 8) | (c))

; ===========================================================================
; main_entry - the start-up sequence, up to the menu loop.
; In: state of the loader stub's hand-off. Does not return.
; ===========================================================================
main_entry:
        cld
        xor  ax, ax
        mov  ds, ax                     ; (ext_flag, screen_state: 0 as read)
        mov  [kWorkKbdSegment], ax

        ; 1. disk extensions of drive 80h
        mov  ah, 0x41
        mov  bx, 0x55AA
        mov  dl, kBootDrive
        int  0x13
        jc   .no_extensions
        cmp  bx, 0xAA55
        jne  .no_extensions
        mov  [ext_flag], ah
.no_extensions:

        ; 2. start pause for the BIOS screen
        test byte [MBR_OPTIONS], kOptStartPause
        jz   .no_pause
        mov  cx, kStartPauseTicks
        call wait_ticks
.no_pause:

        ; 3. text mode 3 and the screen segment
        mov  ax, 0x0003
        cmp  [kBdaVideoMode], al
        je   .mode_ok
        int  0x10
.mode_ok:
        mov  ax, kSegColourText
        cmp  byte [kBdaVideoMode], 7
        jne  .colour
        mov  ax, kSegMonoText
.colour:
        mov  [kWorkScreenSegment], ax
        call hide_cursor

        ; 4. graphic effects
        test byte [MBR_OPTIONS], kOptGraphicEffects
        jz   .no_effects
        call effects_startup
.no_effects:

        ; 5. cleared screen, optional beep
        call clear_screen
        test byte [MBR_OPTIONS], kOptBeep
        jz   .no_beep
        call beep
.no_beep:

        ; 6. German keyboard driver
        test byte [MBR_OPTIONS], kOptGermanKeyboard
        jz   .no_driver
        call kbd_install
.no_driver:

        ; 7. selector plug: starts its entry without menu, login or checks
        call plug_probe
        jnc  .no_plug
        mov  byte [kWorkRights], kRightsSelectorPlug
        call start_entry_unchecked      ; returns only if the boot sector
        and  byte [screen_state], ~SCREEN_LOST & 0xFF   ; could not be read;
.no_plug:                               ; the menu is drawn from scratch below

        ; 8. screen block, background
        call read_screen_block
        call fill_background

        ; 9. current rights
        test byte [MBR_MODE], kModeMultiUser
        jnz  .multi_user
        mov  al, kRightsSingleUser
        test byte [MBR_MODE], kModeHidePrimaries
        jz   .rights
        mov  al, kRightsSingleUserHiding
        jmp  .rights
.multi_user:
        call login                      ; AL = rights of the accepted user
.rights:
        mov  [kWorkRights], al

        ; 10.-13. menu window, names, countdown, tags, default selection
        call draw_menu

        ; 14. exactly one entry allowed: start it at once
        cmp  byte [kWorkAllowed + 1], 1
        jne  .menu
        mov  al, 4
        sub  al, [kWorkAllowed]
        call try_start

        ; 15. into the loop
.menu:
        mov  byte [kWorkTicksLeft], kTicksPerSecond
        call highlight
        ; fall through

; ===========================================================================
; menu_loop - one pass per timer tick: animation frame, countdown step or
; one key. Never returns.
; ===========================================================================
menu_loop:
        test byte [MBR_OPTIONS], kOptGraphicEffects
        jz   .no_frame
        call animate_background
.no_frame:
        call wait_next_tick
        mov  ah, 0x01
        int  0x16
        jnz  .key

        ; no key: countdown step
        test byte [kWorkOptions], kOptAutoSelect
        jz   menu_loop
        dec  byte [kWorkTicksLeft]
        jnz  menu_loop
        call click
        mov  byte [kWorkTicksLeft], kTicksPerSecond
        mov  dx, ROWCOL(kCountdownRow, kCountdownCol)
        call cell_address
        dec  byte [es:di]
        cmp  byte [es:di], '0'
        jne  menu_loop
        and  byte [kWorkOptions], ~kOptAutoSelect & 0xFF
        mov  al, [kWorkSelected]
        call try_start
        jmp  menu_loop

.key:
        call stop_countdown             ; any key stops it (blank already
                                        ; when it does not run)
        xor  ah, ah
        int  0x16                       ; AL = character, AH = scan code
        call click

        test byte [kBdaShiftFlags], kScrollLockBit
        jz   menu_key
        ; Scroll Lock diagnostics: key and selection into cells (0,0..2)
        push ax
        xor  dx, dx
        call cell_address               ; ES:DI = cell (0, 0)
        stosb
        inc  di
        mov  al, ah
        stosb
        inc  di
        mov  al, [kWorkSelected]
        add  al, '0'
        stosb
        pop  ax
        cmp  ah, 0x43                   ; F9: build line
        jne  .not_f9
        mov  si, build_line
        mov  dx, ROWCOL(kBuildLineRow, 0)
        call print_attr_text
        jmp  menu_loop
.not_f9:
        cmp  ah, 0x44                   ; F10: nothing
        je   menu_loop
        ; fall through

; ---------------------------------------------------------------------------
; menu_key - acts on one key: AL = character, AH = scan code. Jumps back to
; menu_loop (or leaves the boot manager).
; ---------------------------------------------------------------------------
menu_key:
        cmp  al, 0x0D                   ; Enter
        je   .start_selected
        cmp  al, ' '
        je   .start_selected
        cmp  al, '1'
        jb   .letters
        cmp  al, '4'
        ja   .letters
        sub  al, '1'
        jmp  .select
.letters:
        mov  bl, al
        and  bl, 0x5F
        cmp  bl, 'I'
        je   .info
        cmp  bl, 'D'
        je   .floppy
        cmp  bl, 'R'
        je   restart_machine
        cmp  ah, 0x3B                   ; F1..F4: select and start
        jb   .cursor
        cmp  ah, 0x3E
        ja   .cursor
        mov  al, ah
        sub  al, 0x3B
        mov  [kWorkSelected], al
        call highlight
.start_selected:
        mov  al, [kWorkSelected]
        call try_start
        jmp  menu_loop
.cursor:
        mov  al, [kWorkSelected]
        cmp  ah, 0x48                   ; up
        jne  .not_up
        dec  al
        jmp  .wrap
.not_up:
        cmp  ah, 0x50                   ; down
        jne  menu_loop
        inc  al
.wrap:
        and  al, 3
.select:
        mov  [kWorkSelected], al
        call highlight
        jmp  menu_loop
.info:
        mov  si, msg_info
        call message_box
        jmp  menu_loop
.floppy:
        call floppy_start               ; returns when refused or failed
        jmp  menu_loop

; ---------------------------------------------------------------------------
; restart_machine - warm start through the BIOS reset vector.
; ---------------------------------------------------------------------------
restart_machine:
        mov  word [kBdaWarmStart], kWarmStartMagic
        jmp  0xFFFF:0x0000

; ===========================================================================
; try_start - starts entry AL (0..3) with all checks (start_entry). When the
; start is refused it comes back: the countdown is stopped and its two
; lines blanked, the menu is redrawn if the screen was lost (the highlight
; kept on entry AL), and the highlight is drawn again.
; In: AL = entry. Destroys: AX, BX, CX, DX, SI, DI, BP, ES.
; ===========================================================================
try_start:
        call start_entry
        test byte [screen_state], SCREEN_LOST
        jz   .screen_ok
        and  byte [screen_state], ~SCREEN_LOST & 0xFF
        call hide_cursor
        and  byte [kWorkOptions], ~kOptAutoSelect & 0xFF
        call draw_menu
        mov  al, [start_index]          ; the highlight back on this entry,
        mov  [kWorkSelected], al        ; not on the table's active one
.screen_ok:
        call stop_countdown
        jmp  highlight

; ===========================================================================
; draw_menu - start-up steps 10 to 13: background, window 0, the names the
; current rights allow (and the allowed count/first entry at C016h), the
; countdown digit or the blanked countdown lines, the type tags and the
; default selection (lowest entry with status 80h, else entry 1).
; In: rights at C005h, working options at C003h.
; Destroys: AX, BX, CX, DX, SI, DI, ES.
; ===========================================================================
draw_menu:
        call fill_background
        mov  al, kWindowMenu
        mov  dx, ROWCOL(kWindowMenuRow, kWindowMenuCol)
        call draw_window

        ; names of the allowed entries
        mov  dh, kMenuFirstRow
        xor  cx, cx                     ; CL = entry, CH = allowed count
        mov  bl, 4                      ; first allowed entry (4 = none)
        mov  bh, [kWorkRights]          ; bit 0 for the entry CL
        mov  si, MBR_NAMES
.name:
        shr  bh, 1
        jnc  .next_name
        push si
        mov  dl, kMenuNameCol
        call print_attr_text
        pop  si
        inc  ch
        cmp  bl, 4
        jne  .next_name
        mov  bl, cl
.next_name:
        add  si, kEntryNameRecordSize
        inc  dh
        inc  cl
        cmp  cl, 4
        jb   .name
        mov  al, 4
        sub  al, bl
        mov  ah, ch
        mov  [kWorkAllowed], ax

        ; countdown digit, or no countdown at all
        test byte [MBR_MODE], kModeMultiUser
        jnz  .no_countdown
        test byte [kWorkOptions], kOptAutoSelect
        jz   .no_countdown
        mov  dx, ROWCOL(kCountdownRow, kCountdownCol)
        call cell_address
        mov  al, [MBR_DIGIT]
        mov  [es:di], al
        jmp  .tags
.no_countdown:
        call stop_countdown

        ; type tags and the default selection, entry 4 down to entry 1
.tags:
        mov  byte [kWorkSelected], 0
        mov  cl, 3
        mov  bx, PART_TABLE + 3 * kPartitionEntrySize
.tag:
        test byte [MBR_OPTIONS], kOptExtraInfos
        jz   .default
        mov  al, [bx + kPartType]
        call make_tag
        mov  si, tag_text
        mov  dh, cl
        add  dh, kMenuFirstRow
        mov  dl, kMenuTagCol
        call print_attr_text
.default:
        cmp  byte [bx + kPartStatus], kPartActive
        jne  .next_tag
        mov  [kWorkSelected], cl
.next_tag:
        sub  bx, kPartitionEntrySize
        dec  cl
        jns  .tag
        ret

; ---------------------------------------------------------------------------
; make_tag - fills tag_text for partition type AL: "$", two hex digits,
; FAh, class letter. Destroys: nothing.
; ---------------------------------------------------------------------------
make_tag:
        pusha
        mov  ah, al
        mov  bx, hex_digits
        shr  al, 4
        xlat
        mov  [tag_text + 2], al
        mov  al, ah
        and  al, 0x0F
        xlat
        mov  [tag_text + 3], al
        mov  si, class_table
        mov  cx, CLASS_COUNT
        mov  al, '?'
.find:
        cmp  ah, [si]
        je   .found
        add  si, 2
        loop .find
        jmp  .store
.found:
        mov  al, [si + 1]
.store:
        mov  [tag_text + 5], al
        popa
        ret

; ---------------------------------------------------------------------------
; highlight - marks menu line [C004h] (rows 7..10, 30 cells from column
; 24): there attributes >= 70h become (a AND 0Fh) XOR 4Fh; on the other
; lines attributes < 70h become (a AND 0Fh) XOR 7Fh. Idempotent.
; Destroys: nothing.
; ---------------------------------------------------------------------------
highlight:
        pusha
        push es
        mov  dx, ROWCOL(kMenuFirstRow, kMenuHighlightCol)
        xor  bx, bx                     ; BL = menu line
.line:
        call cell_address
        inc  di                         ; attribute bytes
        mov  cx, kMenuHighlightCells
.cell:
        mov  al, [es:di]
        cmp  bl, [kWorkSelected]
        jne  .other_line
        cmp  al, 0x70
        jb   .next
        and  al, 0x0F
        xor  al, 0x4F
        jmp  .store
.other_line:
        cmp  al, 0x70
        jae  .next
        and  al, 0x0F
        xor  al, 0x7F
.store:
        mov  [es:di], al
.next:
        add  di, 2
        loop .cell
        inc  dh
        inc  bl
        cmp  bl, 4
        jb   .line
        pop  es
        popa
        ret

; ---------------------------------------------------------------------------
; stop_countdown - clears the running bit in the working option copy and
; blanks the countdown line and the "ESC stoppt den Autostart" line.
; Destroys: nothing.
; ---------------------------------------------------------------------------
stop_countdown:
        pusha
        push es
        and  byte [kWorkOptions], ~kOptAutoSelect & 0xFF
        mov  ax, (kAttrBody << 8) | ' '
        mov  dx, ROWCOL(kCountdownRow, kBlankCol)
        call .blank
        mov  dx, ROWCOL(kEscLineRow, kBlankCol)
        call .blank
        pop  es
        popa
        ret
.blank:                                 ; kBlankCells cells AX from (DH, DL)
        call cell_address
        mov  cx, kBlankCells
        rep  stosw
        ret

; ---------------------------------------------------------------------------
; plug_probe - looks for the selector plug on the first parallel port.
; Out: CF = 1 and AL = entry 0..3 when a plug selects an entry; CF = 0 when
; there is no port (0000:0408 = 0), no plug, or a plug that selects nothing.
; Destroys: AX, BX, DX.
; ---------------------------------------------------------------------------
plug_probe:
        mov  dx, [kBdaParallelPort]
        test dx, dx
        jz   .none
        mov  bl, 0xFF
.value:
        mov  al, bl
        out  dx, al                     ; data lines
        inc  dx
        in   al, dx                     ; status lines
        dec  dx
        shr  al, 3                      ; status bit 3 must follow data bit 0
        xor  al, bl
        test al, 1
        jnz  .none
        dec  bl
        jnz  .value
        inc  dx
        in   al, dx
        shr  al, 4                      ; x = status bits 4..7
        xor  al, 0x07
        mov  ah, 4                      ; n = 4, 3, 2, 1 for bits 3, 2, 1, 0
.bit:
        test al, 0x08
        jnz  .found
        shl  al, 1
        dec  ah
        jnz  .bit
.none:
        clc
        ret
.found:
        mov  al, ah
        dec  al                         ; entry n - 1
        stc
        ret

%include "bm_screen.asm"
%include "bm_services.asm"
%include "bm_effects.asm"
%include "bm_start.asm"
%include "bm_login.asm"
%include "bm_kbd.asm"
%include "bm_texts.asm"

main_end:
MAIN_SIZE equ main_end - main_entry
%if MAIN_SIZE > kMainImageMaxSize
 %error "main image is larger than 3584 bytes"
%endif
MAIN_RESERVE equ 64                     ; free bytes kept for later mends
%if MAIN_SIZE + MAIN_RESERVE > kMainImageMaxSize
 %error "main image leaves fewer than 64 bytes free"
%endif
