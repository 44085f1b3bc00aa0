; bm_effects.asm - the graphic effects (option bit 4; part of main.asm).

; ---------------------------------------------------------------------------
; effects_startup - splash line with the red fade-out, colour register 1,
; 8-dot character cells, panning 0, built-in 8x16 font in block 0.
; Destroys: AX, BX, CX, DX, SI, DI, BP, ES.
; ---------------------------------------------------------------------------
effects_startup:
        call clear_screen
        mov  si, splash_text
        mov  dx, ROWCOL(kSplashRow, kSplashCol)
        call print_attr_text

        mov  ax, 0x1015                 ; read colour register 4
        mov  bx, 4                      ; (BX stays 4 through the fade)
        int  0x10                       ; DH red, CH green, CL blue
        push dx
        push cx
        mov  dh, 63                     ; fade: red 63, 61 .. 5;
        mov  cx, (10 << 8) | 10         ; green, blue 10 .. 0
        mov  bp, 30
.fade:
        mov  ax, 0x1010
        int  0x10
        call wait_next_tick
        test ch, ch
        jz   .green_done
        dec  ch
.green_done:
        test cl, cl
        jz   .blue_done
        dec  cl
.blue_done:
        sub  dh, 2
        dec  bp
        jnz  .fade
        call clear_screen
        pop  cx
        pop  dx
        mov  ax, 0x1010                 ; colour register 4 as it was
        int  0x10

        mov  ax, 0x1010                 ; colour register 1: 8, 1, 16
        mov  bx, 1
        mov  dh, 8
        mov  cx, (1 << 8) | 16
        int  0x10

        mov  dx, kPortVgaMiscRead       ; 8-dot cells: misc output bits 2, 3
        in   al, dx
        and  al, 0xF3
        mov  dx, kPortVgaMiscWrite
        out  dx, al
        cli
        mov  dx, kPortVgaSeqIndex
        mov  ax, 0x0100                 ; sequencer reset := 01h (index,
        out  dx, ax                     ; then data at the next port)
        mov  al, 0x01                   ; clocking mode: bit 0 = 8-dot
        out  dx, al
        inc  dx
        in   al, dx
        or   al, 0x01
        out  dx, al
        dec  dx
        mov  ax, 0x0300                 ; end of the reset: 03h
        out  dx, ax
        sti

        mov  ax, 0x1000                 ; attribute register 13h := 0
        mov  bx, 0x0013
        int  0x10

        mov  cx, kTicksPerSecond
        call wait_ticks
        mov  ax, 0x1103                 ; font block 0 for both sets
        xor  bx, bx
        int  0x10
        mov  ax, 0x1104                 ; built-in 8x16 font into block 0
        xor  bx, bx
        int  0x10
        ret

; ---------------------------------------------------------------------------
; animate_background - loads bg_glyph as the glyph of character B0h and
; prepares the next frame: every row rotated left by one bit, then every
; row moved one down, the last becoming row 0. Destroys: nothing.
; ---------------------------------------------------------------------------
animate_background:
        pusha
        push es
        xor  ax, ax
        mov  es, ax
        mov  bp, bg_glyph
        mov  ax, 0x1100
        mov  bx, 0x1000                 ; 16 bytes per glyph, block 0
        mov  cx, 1
        mov  dx, kBackgroundChar
        int  0x10
        mov  si, bg_glyph
        mov  cx, 16
.rotate:
        rol  byte [si], 1
        inc  si
        loop .rotate
        mov  al, [bg_glyph + 15]
        dec  si
        dec  si                         ; SI = bg_glyph + 14
        mov  di, bg_glyph + 15
        mov  cx, 15
        std
        rep  movsb
        cld
        mov  [bg_glyph], al
        pop  es
        popa
        ret
