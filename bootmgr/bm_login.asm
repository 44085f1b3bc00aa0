; bm_login.asm - the boot-time login of multi-user mode and its field input
; (part of main.asm).

; ---------------------------------------------------------------------------
; login - window 3, name and password, compared as one 14-byte block with
; the user records 1 to 10; the first equal record decides. Returns only
; when that record is in use (rights bit 7); otherwise the refusal box and
; a fresh window. The typed bytes stay masked at C008h..C015h (they are
; cleared at the hand-over to a started system).
; Out: AL = rights of the accepted user. Destroys: AX, BX, CX, DX, SI, DI,
; ES.
; ---------------------------------------------------------------------------
login:
        mov  al, kWindowLogin
        mov  dx, ROWCOL(kWindowLoginRow, kWindowLoginCol)
        call draw_window
.name:                                  ; Enter, Tab, Shift+Tab: on to the
        mov  si, kWorkTypedName         ; password
        mov  dx, ROWCOL(kLoginNameRow, kLoginNameCol)
        mov  cx, kUserNameLength        ; CH = 0: plain echo
        call field_input
        mov  si, kWorkTypedPassword
        mov  dx, ROWCOL(kLoginPasswordRow, kLoginPasswordCol)
        mov  cx, (1 << 8) | kUserPasswordLength
        call field_input
        cmp  al, 0x0D
        jne  .name                      ; Tab or Shift+Tab: the name again

        push ds
        pop  es                         ; ES = 0
        mov  bx, kAddrBootMbr + kMbrUserTable
        mov  dl, kUserCount
.record:
        mov  si, kWorkTypedName
        mov  di, bx
        mov  cx, kUserCompareLength
        repe cmpsb
        je   .equal
        add  bx, kUserRecordSize
        dec  dl
        jnz  .record
        jmp  .refused
.equal:
        mov  al, [bx + kUserRights]
        test al, al
        js   .done                      ; bit 7: the record holds a user
.refused:
        mov  si, msg_login_refused
        call message_box
        jmp  login
.done:
        ret

; ---------------------------------------------------------------------------
; field_input - one input field: n masked spaces into the buffer and n
; spaces into the field's character bytes, then keys until Enter, Tab or
; Shift+Tab. A character 20h..FFh is stored XOR the field mask and echoed
; (or "*") by teletype; Backspace takes the last one back; other control
; keys, Backspace in an empty field and a key into a full field beep.
; Every key read clicks. Block cursor while the field is open.
; In: SI = buffer, DH, DL = row, column of the field, CL = n (1..255),
; CH = 0 plain echo, else "*".
; Out: AX = the key that ended the input. Destroys: BX, CX, DX, DI, ES.
; ---------------------------------------------------------------------------
field_input:
        call show_cursor
        push cx
        xor  ch, ch
        call cell_address               ; ES:DI = first cell of the field
        mov  bx, si
.blank:
        mov  byte [bx], ' ' ^ kFieldMask
        inc  bx
        mov  byte [es:di], ' '
        inc  di
        inc  di
        loop .blank
        pop  cx
        xor  bx, bx                     ; BL = typed count k, BH = page 0
.key:
        mov  ah, 0x02                   ; cursor to (DH, DL)
        int  0x10
        xor  ah, ah
        int  0x16                       ; AL = character, AH = scan code
        call click
        cmp  al, 0x0D
        je   .end
        cmp  al, 0x09
        je   .end
        cmp  ax, 0x0F00                 ; Shift+Tab
        je   .end
        cmp  al, 0x08
        je   .backspace
        cmp  al, ' '
        jb   .beep
        cmp  bl, cl
        je   .beep                      ; full
        xor  al, kFieldMask
        mov  [si + bx], al
        xor  al, kFieldMask
        test ch, ch
        jz   .echo
        mov  al, '*'
.echo:
        call teletype_char
        inc  bx
        cmp  bl, cl
        je   .key                       ; full: the cursor stays on the last cell
        inc  dx
        jmp  .key
.backspace:
        test bl, bl
        jz   .beep
        mov  byte [si + bx - 1], ' ' ^ kFieldMask
        cmp  bl, cl
        je   .erase                     ; full: the cursor is on that cell
        dec  dx
.erase:
        dec  bx
        call cell_address
        mov  byte [es:di], ' '
        jmp  .key
.beep:
        call beep
        jmp  .key
.end:
        jmp  hide_cursor
