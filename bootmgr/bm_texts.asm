; bm_texts.asm - texts, tables and variables of the main image (part of
; main.asm). Texts are code page 437: umlauts are written as byte values
; (81h ue, 84h ae, 94h oe). An attributed text is: attribute, characters,
; 00h; a message is four of them in a row.

DISK_ATTEMPTS   equ 3                   ; reads of the screen block, boot sector

SCREEN_READ     equ 0x01                ; screen_state: screen block read
SCREEN_MISSING  equ 0x02                ;   ... and its read failed
SCREEN_LOST     equ 0x04                ;   the menu must be drawn again

; ---- variables ------------------------------------------------------------
ext_flag:       db 0                    ; disk-extension version, 0 = none
screen_state:   db 0
start_index:    db 0                    ; entry being started

; ---- disk address packet for function 42h ----------------------------------
disk_address_packet:
        db   0x10, 0x00
        dw   1                          ; sectors
        dw   kAddrBootMbr, 0x0000       ; buffer offset, segment
dap_lba:
        dd   0                          ; start LBA of the entry
        dd   0

; ---- menu ------------------------------------------------------------------
splash_text:
        db   kAttrSplash, 0xFA, "-=", 0xF0, " VARNO 6.3", " Boot-Manager ", 0xF0, "=-", 0xFA, 0
%if ($ - splash_text) != kSplashLength + 2
 %error "splash line is not 32 characters"
%endif

bg_glyph:                               ; 8x16 pattern of character B0h
        db   0x01, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0

tag_text:
        db   kAttrTag, '$', '0', '0', 0xFA, '?', 0
hex_digits:
        db   "0123456789ABCDEF"
class_table:                            ; type, class letter
        db   0x00, '-'
        db   0x05, 'X', 0x0F, 'X'
        db   0x01, 'F', 0x04, 'F', 0x06, 'F'
        db   0x0B, 'W', 0x0C, 'W', 0x0E, 'W'
        db   0x11, 'H', 0x14, 'H', 0x16, 'H', 0x1B, 'H', 0x1C, 'H', 0x1E, 'H'
CLASS_COUNT equ ($ - class_table) / 2

hideable_types:
        db   0x01, 0x04, 0x06, 0x07, 0x0B, 0x0C, 0x0E
        db   0x11, 0x14, 0x16, 0x17, 0x1B, 0x1C, 0x1E
HIDEABLE_COUNT equ $ - hideable_types

build_line:
        db   kAttrBody, "T1=01.09.00, T2=02.12.01", 0

; ---- start texts (teletype) --------------------------------------------------
txt_loading:    db 0xDB, " Loading selected boot sector (", 0
txt_lba:        db "LBA", 0
txt_chs:        db "CHS", 0
txt_loaded:     db ") ...", 13, 10, 10, 0

; ---- boot message boxes -------------------------------------------------------
; mline ATTR, TEXT...: one message line; at most 40 characters, so that
; it ends inside window 2. EMPTY: a line without characters.
%macro mline 2+
%%start:
        db   %1, %2
%%end:
        db   0
 %if %%end - %%start - 1 > 40
  %error "message line longer than 40 characters"
 %endif
%endmacro
%define EMPTY db kAttrBody, 0
msg_info:
        mline kAttrBody, "Info: Boot-Manager VARNO Version 6.3 (D)"
        mline kAttrBody, "Start: Enter, F1-F4"
        mline kAttrTag, "D: Diskette"
        mline kAttrTag, "R: Neustart"
msg_login_refused:
        mline kAttrBody, "Ihr Anwendername bzw. das Passwort ist"
        mline kAttrBody, "nicht korrekt."
        EMPTY
        mline kAttrBody, "Bitte wiederholen Sie die Eingabe."
msg_no_loader:
        mline kAttrBody, "Zurzeit kann nur Linux aus einer erw."
        mline kAttrBody, "Partition gestartet werden: LILO muss"
        mline kAttrBody, "hierf", 0x81, "r im 'MBR' der erw. Part. stehen"
        mline kAttrBody, "(nicht im Bootsektor eines log. Laufw.)."
; The following messages overlap: the empty last line of each is the
; empty first line of the next.
msg_floppy_unreadable:
        EMPTY
        mline kAttrBody, "Die Diskette kann nicht gelesen werden"
        EMPTY
msg_empty:
        EMPTY
        mline kAttrBody, "   Dieser Partitionseintrag ist leer."
        EMPTY
msg_floppy_empty:
        EMPTY
        mline kAttrBody, "Laufwerk A: ist leer oder nicht"
        mline kAttrBody, "geschlossen"
msg_not_allowed:
        EMPTY
        mline kAttrBody, "Sie haben keine Berechtigung f", 0x81, "r diesen"
        mline kAttrBody, "Eintrag"
msg_floppy_not_allowed:
        EMPTY
        mline kAttrBody, "Sie haben keine Berechtigung f", 0x81, "r diese"
        mline kAttrBody, "Funktion"
msg_boot_unreadable:
        EMPTY
        mline kAttrBody, "Der Bootsektor dieser Partition kann"
        mline kAttrBody, "nicht gelesen werden."
        EMPTY
