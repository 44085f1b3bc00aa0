; bm_start.asm - starting a partition-table entry or the floppy (part of
; main.asm).

kBootSignatureWord equ 0xAA55           ; 55h AAh at offset 1FEh, as a word

; ===========================================================================
; start_entry - starts entry AL (0..3) with the checks: rights, empty
; entry, extended partition without "LILO" in the first 100 bytes of its
; first sector. Returns only when the start was refused or the boot sector
; could not be read (then SCREEN_LOST may be set); otherwise it never
; returns. Destroys: AX, BX, CX, DX, SI, DI, BP, ES.
; ===========================================================================
start_entry:
        mov  [start_index], al
        mov  cl, al
        mov  bl, 1
        shl  bl, cl
        test [kWorkRights], bl
        jnz  .allowed
        mov  si, msg_not_allowed
        jmp  message_box
.allowed:
        call entry_pointer              ; BX = entry in the table at 7DBEh
        mov  al, [bx + kPartType]
        test al, al
        jnz  .not_empty
        mov  si, msg_empty
        jmp  message_box
.not_empty:
        cmp  al, 0x05
        je   .extended
        cmp  al, 0x0F
        jne  start_entry_checked
.extended:
        push ds
        pop  es                         ; ES = 0
        mov  dh, [bx + kPartStartHead]
        mov  cx, [bx + kPartStartSectorCyl]
        mov  dl, kBootDrive
        mov  bx, kAddrSectorBuffer
        mov  ax, 0x0201
        int  0x13
        jc   .done                      ; unreadable: back without a message
        mov  si, kAddrSectorBuffer
        mov  cx, kLoaderMarkSearch - 3  ; the whole mark within 100 bytes
.search:
        cmp  word [si], 'LI'
        jne  .next
        cmp  word [si + 2], 'LO'
        je   start_entry_checked
.next:
        inc  si
        loop .search
        mov  si, msg_no_loader
        jmp  message_box
.done:
        ret

start_entry_checked:
        mov  al, [start_index]
        ; fall through

; ===========================================================================
; start_entry_unchecked - starts entry AL without checks (the selector
; plug enters here): copies sector 1 from 0000:7C00 to 0000:0600, sets the
; video mode again, and reads the boot sector by LBA (disk extensions) or
; CHS to 0000:7C00, up to three attempts with a disk reset between them.
; Only a boot sector that was read and ends in the boot signature 55h AAh
; is started: then, in the copy, the hideable primaries are hidden or
; unhidden (bit 6 of the rights clear: all but AL hidden) and AL becomes
; the only active entry, the copy is written back to sector 1, and the
; jump to the boot sector follows with DL = 80h, DS = 0, SI = 07BEh + 16 *
; AL (also kept at C018h). A refused start changes neither the disk nor the
; table: the MBR is put back at 7C00h from the copy, a message box says
; so, and the routine returns with SCREEN_LOST set.
; Destroys: AX, BX, CX, DX, SI, DI, BP, ES.
; ===========================================================================
start_entry_unchecked:
        mov  [start_index], al
        push ds
        pop  es                         ; ES = 0
        mov  si, kAddrBootMbr           ; the MBR as it is: for the started
        mov  di, kAddrMbrCopy           ; boot sector, or back at 7C00h
        mov  cx, kBootSectorSize / 2    ; when the start is refused
        rep  movsw

        call reset_video
        mov  si, txt_loading
        call teletype

        call entry_pointer              ; SI for the hand-over:
        lea  bp, [bx + COPY_TABLE - PART_TABLE] ; BP = entry in the copy
        mov  [kWorkHandoverSi], bp      ; at 07BEh

        cmp  byte [ext_flag], 0
        je   .chs
        lea  si, [bp + kPartStartLba]
        mov  di, dap_lba
        movsw
        movsw
        mov  si, txt_lba
        jmp  .method
.chs:
        mov  si, txt_chs
.method:
        call teletype

        mov  di, DISK_ATTEMPTS
.attempt:                               ; ES = 0 still (BIOS calls keep it)
        mov  dl, kBootDrive
        cmp  byte [ext_flag], 0
        je   .read_chs
        mov  si, disk_address_packet
        mov  word [si + 2], 1           ; a failed read leaves the count
        mov  ah, 0x42                   ; of sectors done (0) here
        int  0x13
        jmp  .read_done
.read_chs:
        mov  dh, [bp + kPartStartHead]
        mov  cx, [bp + kPartStartSectorCyl]
        mov  bx, kAddrBootMbr
        mov  ax, 0x0201
        int  0x13
.read_done:
        jc   .failed
        ; a sector without the boot signature is not started: an
        ; unformatted partition, a protective entry, a zeroed sector
        cmp  word [kAddrBootMbr + kMbrBootSignature], kBootSignatureWord
        je   .loaded
        jmp  .unreadable
.failed:
        mov  dl, kBootDrive
        call reset_disk
        dec  di
        jnz  .attempt

.unreadable:                            ; the menu needs its MBR back at 7C00h
        mov  si, kAddrMbrCopy
        mov  di, kAddrBootMbr
        mov  cx, kBootSectorSize / 2
        rep  movsw
        call read_screen_block          ; (no-op once it was read)
        or   byte [screen_state], SCREEN_LOST
        call hide_cursor
        mov  si, msg_boot_unreadable
        jmp  message_box

.loaded:                                ; ES = 0 still
        mov  si, COPY_TABLE             ; SI = entry j in the copy
.entry:
        mov  al, [si + kPartType]
        mov  di, hideable_types         ; ZF = 1: one of the 14 hideable
        mov  cx, HIDEABLE_COUNT         ; types (in either form)
        repne scasb
        jne  .status
        and  al, 0xEF                   ; unhide
        test byte [kWorkRights], kRightAdmin
        jnz  .store_type
        cmp  si, bp                     ; BP = the entry to start
        je   .store_type
        or   al, 0x10                   ; hide
.store_type:
        mov  [si + kPartType], al
.status:
        xor  al, al
        cmp  si, bp
        jne  .store_status
        mov  al, kPartActive
.store_status:
        mov  [si + kPartStatus], al
        add  si, kPartitionEntrySize
        cmp  si, COPY_TABLE + 4 * kPartitionEntrySize
        jb   .entry

        mov  bx, kAddrMbrCopy           ; write sector 1 back (status unused)
        mov  ax, 0x0301
        mov  cx, kSectorBootMbr
        mov  dx, kBootDrive
        int  0x13

        mov  si, txt_loaded
        call teletype
        mov  si, [kWorkHandoverSi]
        mov  dl, kBootDrive
        ; fall through

; ---------------------------------------------------------------------------
; hand_over - the keyboard driver's load message (when it is installed:
; segment at C006h), the typed name
; and password at C008h..C015h cleared, then the jump to 0000:7C00 with
; DS = ES = 0. In: SI, DL for the started boot sector. Does not return.
; ---------------------------------------------------------------------------
hand_over:
        push si
        mov  ax, [kWorkKbdSegment]
        test ax, ax
        jz   .no_driver
        mov  ds, ax
        xor  si, si
        call teletype                   ; zero-terminated at S:0000
.no_driver:
        xor  ax, ax
        mov  ds, ax
        mov  es, ax
        pop  si
        mov  di, kWorkTypedName
        mov  cx, kUserCompareLength
        rep  stosb
        jmp  0x0000:kAddrBootMbr

; ---------------------------------------------------------------------------
; entry_pointer - BX = partition-table entry [start_index] at 7DBEh.
; Destroys: nothing else.
; ---------------------------------------------------------------------------
entry_pointer:
        mov  bl, [start_index]
        xor  bh, bh
        shl  bx, 4
        add  bx, PART_TABLE
        ret

; ===========================================================================
; floppy_start - key D: without the floppy right a message; otherwise
; window 1 for 27 ticks, 9 more ticks, then up to five resets and reads of
; sector 1 of drive 00h to 0000:A000. On success the sector is copied to
; 7C00h, the video mode set again and the sector entered with DL = 00h,
; DS = 0, SI = 0. When all five reads fail: status 80h of the last read
; gives the empty-drive message, any other the unreadable message; a
; sector that was read but holds one byte value throughout gives the
; unreadable message at once. Then it returns.
; Destroys: AX, BX, CX, DX, SI, DI, BP, ES.
; ===========================================================================
floppy_start:
        test byte [kWorkRights], kRightFloppy
        jnz  .allowed
        mov  si, msg_floppy_not_allowed
        jmp  message_box
.allowed:
        call save_screen
        mov  al, kWindowFloppy
        mov  dx, ROWCOL(kWindowFloppyRow, kWindowFloppyCol)
        call draw_window
        mov  cx, kFloppyWindowTicks
        call wait_ticks
        call restore_screen
        mov  cx, kFloppyAfterTicks
        call wait_ticks

        mov  bp, kFloppyAttempts
        push ds
        pop  es                         ; ES = 0
        mov  dx, kFloppyDrive           ; DH = head 0, DL = drive 00h
.attempt:
        call reset_disk
        mov  bx, kAddrSectorBuffer
        mov  ax, 0x0201
        mov  cx, 0x0001
        int  0x13
        jc   .failed
        ; a sector that is all one byte (a blank or zeroed diskette) is
        ; no boot sector: the box for an unreadable diskette (AH = 0)
        mov  di, bx
        mov  al, [bx]
        mov  cx, kBootSectorSize
        repe scasb
        jne  .loaded
        jmp  .which
.failed:
        dec  bp
        jnz  .attempt
.which:
        mov  si, msg_floppy_empty
        cmp  ah, 0x80
        je   .message
        mov  si, msg_floppy_unreadable
.message:
        jmp  message_box

.loaded:                                ; ES = 0 still
        mov  si, kAddrSectorBuffer
        mov  di, kAddrBootMbr
        mov  cx, kBootSectorSize / 2
        rep  movsw
        call reset_video
        xor  si, si
        mov  dl, kFloppyDrive
        jmp  hand_over
