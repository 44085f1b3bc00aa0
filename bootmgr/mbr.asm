; mbr.asm - the boot-manager MBR template: bytes 000h..1B7h of sector 1.
;
; Build:  nasm -f bin -I<build>/bootmgr/ -I<src>/bootmgr/ mbr.asm -o mbr.bin
;         (layout.inc is generated from layout.h before NASM runs).
; Limits: exactly 440 bytes (kMbrTemplateSize); the loader stub with its
;         message is exactly 76 bytes at 16Ch, up to the disk identifier
;         at 1B8h. Both are %error guards. The installer keeps 1B8h..1FFh
;         of the disk's sector (the disk identifier among them).
; Content: call to the stub, signature, the default configuration (options,
;         entry names, countdown digit, mode byte, empty user table) and the
;         loader stub.
;
; Loader stub, entered by the BIOS at 0000:7C00 (CS = 0000h or 07C0h; the
; call at offset 0 is relative, and the stub reads data only through DS = 0
; and leaves by a far return):
;   - SS = 0, SP = 7BFEh, DS = 0 (interrupts off while the stack moves);
;   - copies the option byte (7C12h) to the work copy at C003h;
;   - reads sectors 11..17 of cylinder 0, head 0 of drive 80h to
;     <segment word at 7C18h>:B000h; after a failed read it resets the
;     drive and reads again, kLoaderReadAttempts reads in all;
;   - jumps far to 0000:B000 once a read succeeded. When none did, it
;     prints "Lesefehler!" at the cursor and halts (the machine waits for
;     Ctrl+Alt+Del or its reset); it never jumps into a half-read image.
; Hand-off to the main image: SS = 0, SP = 7BFEh, DS = 0, ES = buffer
;   segment (0), IF = 1, option copy at C003h, DL = 80h, main image at
;   0000:B000..BDFF. The return address of the call at offset 0 stays on
;   the stack the BIOS left and is never used.

%include "layout.inc"

        bits 16
        org  kAddrBootMbr

mbr_start:
        call loader_stub                        ; 000h: E8h 69h 01h

        db   kSignatureText                     ; 003h: signature, 15 bytes
%if ($ - mbr_start) != kMbrOptionByte
 %error "signature does not end at the option byte"
%endif
        db   kDefaultOptionByte                 ; 012h: option byte
        db   0x00, 0x00, 0x64, 0x00, 0x00       ; 013h: reserved
        dw   kDefaultBufferSegment              ; 018h: buffer segment word

%macro entry_name 1                             ; 22-byte entry-name record
%%start:
        db   kEntryNameAttribute
        db   %1
        times kEntryNameTextLength - ($ - %%start - 1) db ' '
        db   0
%endmacro
%if ($ - mbr_start) != kMbrEntryNames
 %error "entry names misplaced"
%endif
        entry_name kDefaultEntryName1           ; 01Ah
        entry_name kDefaultEntryName2           ; 030h
        entry_name kDefaultEntryName3           ; 046h
        entry_name kDefaultEntryName4           ; 05Ch
%if ($ - mbr_start) != kMbrCountdownDigit
 %error "countdown digit misplaced"
%endif
        db   kDefaultCountdownDigit             ; 072h: "9"
        db   kDefaultModeByte                   ; 073h: mode byte

        ; 074h: ten empty user records: 14 plain spaces, rights 00h, 00h
%rep kUserCount
        times kUserCompareLength db ' '
        db   0, 0
%endrep
%if ($ - mbr_start) != kMbrReserved2
 %error "user table misplaced"
%endif
        ; 114h: reserved, four records of 70h, twenty spaces, 00h
%rep 4
        db   kReserved2RecordAttribute
        times kEntryNameTextLength db ' '
        db   0
%endrep
%if ($ - mbr_start) != kMbrLoaderStub
 %error "loader stub misplaced"
%endif

; ---------------------------------------------------------------------------
; loader_stub (16Ch, 76 bytes): see the header above. INT 13h keeps CX, DX
; and ES:BX; so CX still holds 000Bh (cylinder 0, sector 11) when every
; read has failed, and the message is 11 bytes long.
; ---------------------------------------------------------------------------
loader_stub:
        cli
        xor  ax, ax
        mov  ss, ax
        mov  sp, kStackTop
        mov  ds, ax
        sti
        mov  al, [kAddrBootMbr + kMbrOptionByte]
        mov  [kWorkOptions], al
        mov  es, [kAddrBootMbr + kMbrBufferSegment]
        mov  bx, kAddrMainImage
        mov  cx, kSectorMainImage               ; CH = cylinder 0, CL = 11
        mov  dx, kBootDrive                     ; DH = head 0, DL = 80h
        mov  di, kLoaderReadAttempts
.read:
        mov  ax, 0x0200 | kMainImageSectors     ; read 7 sectors
        int  0x13
        jnc  .loaded
        xor  ax, ax                             ; reset drive 80h
        int  0x13
        dec  di
        jnz  .read
        xor  bx, bx                             ; BH = page 0 for the teletype
        mov  si, loader_message                 ; CX = its length
.print:
        lodsb
        mov  ah, 0x0E
        int  0x10
        loop .print
.halt:
        hlt
        jmp  .halt
.loaded:
        push ds                                 ; far to 0000:B000
        push bx
        retf
loader_message:
        db   "Lesefehler!"
loader_message_end:
loader_stub_end:

%if (loader_message_end - loader_message) != kSectorMainImage
 %error "the message is not as long as CX says"
%endif
%if (loader_stub_end - loader_stub) != kMbrLoaderStubLength
 %error "loader stub is not 76 bytes"
%endif
%if ($ - mbr_start) != kMbrTemplateSize
 %error "MBR template is not 440 bytes"
%endif
