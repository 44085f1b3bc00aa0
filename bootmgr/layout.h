// The boot-track layout of drive 80h: the one definition that the C++ side
// (installer, configuration, user management, version test, tests) and the
// NASM sources of the boot images share.
//
// Every value is listed once in the X-lists below. C++ gets an
// `inline constexpr` per name; the build runs gen_layout_inc (built first),
// which prints the same names as NASM `equ`/`%define` lines into
// layout.inc, and every .asm file %includes that. Change a value here and
// both sides follow; there is no second copy to keep in step.
//
// Sectors are CHS sector numbers on cylinder 0, head 0 (counted from 1).
// Offsets inside the boot-manager MBR are byte offsets in sector 1; at boot
// time that sector lies at 0000:7C00, so offset x is address 7C00h + x.
#pragma once

#include <cstdint>

// X(name, value): numbers. Comments give offset/length where it helps.
#define VARNO_BOOT_LAYOUT(X)                                                   \
  /* ---- sector map of the boot track -------------------------------- */    \
  X(kBootSectorSize, 512)          /* bytes per sector                    */  \
  X(kBootTrackSectors, 17)         /* sectors 1..17 are ours              */  \
  X(kSectorBootMbr, 1)             /* boot-manager MBR                    */  \
  X(kSectorOriginalMbr, 2)         /* copy of the MBR before 1st install  */  \
  X(kSectorScreenBlock, 3)         /* screen block, sectors 3..10         */  \
  X(kScreenBlockSectors, 8)                                                    \
  X(kSectorMainImage, 11)          /* main image, sectors 11..17          */  \
  X(kMainImageSectors, 7)                                                      \
  X(kBootDrive, 0x80)              /* the one hard disk the code knows    */  \
  X(kFloppyDrive, 0x00)                                                        \
                                                                               \
  /* ---- boot-manager MBR (sector 1) ---------------------------------- */   \
  X(kMbrCall, 0x000)               /* 3: E8h 69h 01h = call 016Ch         */  \
  X(kMbrCallLength, 3)                                                         \
  X(kMbrCallOpcode, 0xE8)                                                      \
  X(kMbrCallDisplacement, 0x0169)  /* 16Ch - 3                            */  \
  X(kMbrSignature, 0x003)          /* 15: "VARNOTRK_V1.6.0", no NUL       */  \
  X(kMbrSignatureLength, 15)                                                   \
  X(kMbrSignatureWordLength, 8)    /* "VARNOTRK" (also found at 002h)    */   \
  X(kMbrVersionText, 0x00B)        /* 5: "_V1.6"                          */  \
  X(kMbrVersionTextLength, 5)                                                  \
  X(kMbrOptionByte, 0x012)         /* 1: option bits below                */  \
  X(kMbrReserved1, 0x013)          /* 5: 00 00 64 00 00, read by nobody   */  \
  X(kMbrReserved1Length, 5)                                                    \
  X(kMbrBufferSegment, 0x018)      /* 2: segment of the boot buffers (0)  */  \
  X(kMbrEntryNames, 0x01A)         /* 4 x 22: entry-name records          */  \
  X(kMbrCountdownDigit, 0x072)     /* 1: first digit of the countdown     */  \
  X(kMbrModeByte, 0x073)           /* 1: mode bits below                  */  \
  X(kMbrUserTable, 0x074)          /* 10 x 16: user records               */  \
  X(kMbrReserved2, 0x114)          /* 88: four 22-byte records, unused    */  \
  X(kMbrReserved2Length, 88)                                                   \
  X(kMbrLoaderStub, 0x16C)         /* 76: the loader stub and its message */  \
  X(kMbrLoaderStubLength, 76)                                                  \
  X(kMbrTemplateSize, 0x1B8)       /* 440: bytes 000h..1B7h of the image  */  \
  X(kMbrInstallLength, 0x1B8)      /* 440: bytes the installer writes     */  \
  X(kMbrKept, 0x1B8)               /* 6: never written by any operation   */  \
  X(kMbrKeptLength, 6)             /*    (disk identifier and 2 bytes)    */  \
  X(kMbrDiskIdentifier, 0x1B8)     /* 4: what PARTUUID and Windows use    */  \
  X(kMbrDiskIdentifierLength, 4)                                               \
  X(kMbrPartitionTable, 0x1BE)     /* 4 x 16: partition table             */  \
  X(kPartitionEntrySize, 16)                                                   \
  X(kPartitionEntryCount, 4)                                                   \
  X(kPartStatus, 0)                /* in an entry: 80h = active           */  \
  X(kPartStartHead, 1)                                                         \
  X(kPartStartSectorCyl, 2)        /* 2: BIOS CX form                     */  \
  X(kPartType, 4)                                                              \
  X(kPartEndHead, 5)                                                           \
  X(kPartEndSectorCyl, 6)          /* 2: BIOS CX form                     */  \
  X(kPartStartLba, 8)              /* 4                                   */  \
  X(kPartSectorCount, 12)          /* 4                                   */  \
  X(kPartActive, 0x80)                                                         \
  X(kMbrBootSignature, 0x1FE)      /* 2: 55h AAh                          */  \
                                                                               \
  /* ---- default values of the installed MBR -------------------------- */   \
  X(kDefaultOptionByte, 0x04)      /* auto-select only                    */  \
  X(kDefaultModeByte, 0x00)                                                    \
  X(kDefaultCountdownDigit, 0x39)  /* "9"                                 */  \
  X(kDefaultBufferSegment, 0x0000)                                             \
  X(kReserved2RecordAttribute, 0x70)                                           \
                                                                               \
  /* ---- option byte (012h) ------------------------------------------- */   \
  X(kOptBeep, 0x01)                /* bell after the start-up effects     */  \
  X(kOptKeyClick, 0x02)            /* click at key reads, countdown steps */  \
  X(kOptAutoSelect, 0x04)          /* countdown; in the work copy: runs   */  \
  X(kOptStartPause, 0x08)          /* wait 54 ticks before the screen     */  \
  X(kOptGraphicEffects, 0x10)      /* splash, fade, 8-dot cells, drift    */  \
  X(kOptExtraInfos, 0x20)          /* type tag beside every entry         */  \
  X(kOptGermanKeyboard, 0x40)      /* install the resident driver         */  \
  X(kOptUnused, 0x80)              /* always 0, ignored                   */  \
                                                                               \
  /* ---- mode byte (073h) --------------------------------------------- */   \
  X(kModeMultiUser, 0x01)          /* login before the menu, no countdown */  \
  X(kModeHidePrimaries, 0x02)      /* single user: hide other primaries   */  \
                                                                               \
  /* ---- entry-name record (22 bytes at 01Ah + 22 * i) ---------------- */   \
  X(kEntryNameRecordSize, 22)                                                  \
  X(kEntryNameCount, 4)                                                        \
  X(kEntryNameAttr, 0)             /* 1: screen attribute, 70h            */  \
  X(kEntryNameText, 1)             /* 20: name, space padded              */  \
  X(kEntryNameTextLength, 20)                                                  \
  X(kEntryNameEnd, 21)             /* 1: 00h                              */  \
  X(kEntryNameAttribute, 0x70)                                                 \
                                                                               \
  /* ---- user record (16 bytes at 074h + 16 * u) ---------------------- */   \
  X(kUserRecordSize, 16)                                                       \
  X(kUserCount, 10)                                                            \
  X(kUserName, 0)                  /* 8: name XOR field mask              */  \
  X(kUserNameLength, 8)                                                        \
  X(kUserPassword, 8)              /* 6: password XOR field mask          */  \
  X(kUserPasswordLength, 6)                                                    \
  X(kUserCompareLength, 14)        /* name + password compared as a block */  \
  X(kUserRights, 14)               /* 1: rights byte                      */  \
  X(kUserReserved, 15)             /* 1: 00h                              */  \
  X(kFieldMask, 0xB5)              /* stored byte = character XOR this    */  \
                                                                               \
  /* ---- rights byte --------------------------------------------------- */  \
  X(kRightEntry1, 0x01)                                                        \
  X(kRightEntry2, 0x02)                                                        \
  X(kRightEntry3, 0x04)                                                        \
  X(kRightEntry4, 0x08)                                                        \
  X(kRightEntriesMask, 0x0F)                                                   \
  X(kRightUnused, 0x10)                                                        \
  X(kRightFloppy, 0x20)            /* may start from drive A:             */  \
  X(kRightAdmin, 0x40)             /* nothing is hidden on a start        */  \
  X(kRightInUse, 0x80)             /* record holds a user                 */  \
  X(kRightsSingleUser, 0xEF)                                                   \
  X(kRightsSingleUserHiding, 0xAF) /* single user with kModeHidePrimaries */  \
  X(kRightsSelectorPlug, 0x9E)                                                 \
                                                                               \
  /* ---- screen block (sectors 3..10, at boot 0000:D000) -------------- */   \
  X(kScreenBlockSize, 3646)        /* table + four images                 */  \
  X(kScreenBlockPaddedSize, 4096)  /* filled up with spaces               */  \
  X(kWindowTable, 0)               /* 4 x 6: offset, width, height words  */  \
  X(kWindowTableEntrySize, 6)                                                  \
  X(kWindowCount, 4)                                                           \
  X(kWinOffset, 0)                 /* in a table entry                    */  \
  X(kWinWidth, 2)                                                              \
  X(kWinHeight, 4)                                                             \
  X(kWindowImages, 24)                                                         \
  X(kWindowMenu, 0)                /* boot menu                           */  \
  X(kWindowMenuOffset, 24)                                                     \
  X(kWindowMenuWidth, 36)                                                      \
  X(kWindowMenuHeight, 19)                                                     \
  X(kWindowMenuRow, 3)                                                         \
  X(kWindowMenuCol, 21)                                                        \
  X(kWindowFloppy, 1)              /* floppy start                        */  \
  X(kWindowFloppyOffset, 1392)                                                 \
  X(kWindowFloppyWidth, 40)                                                    \
  X(kWindowFloppyHeight, 6)                                                    \
  X(kWindowFloppyRow, 7)                                                       \
  X(kWindowFloppyCol, 19)                                                      \
  X(kWindowMessage, 2)             /* boot message box                    */  \
  X(kWindowMessageOffset, 1872)                                                \
  X(kWindowMessageWidth, 45)                                                   \
  X(kWindowMessageHeight, 11)                                                  \
  X(kWindowMessageRow, 7)                                                      \
  X(kWindowMessageCol, 17)                                                     \
  X(kWindowLogin, 3)               /* login                               */  \
  X(kWindowLoginOffset, 2862)                                                  \
  X(kWindowLoginWidth, 28)                                                     \
  X(kWindowLoginHeight, 14)                                                    \
  X(kWindowLoginRow, 3)                                                        \
  X(kWindowLoginCol, 27)                                                       \
                                                                               \
  /* ---- screen positions the boot code uses -------------------------- */   \
  X(kScreenColumns, 80)                                                        \
  X(kScreenRows, 25)                                                           \
  X(kScreenBytes, 4000)            /* one page                            */  \
  X(kScreenClearCells, 4000)       /* clear/fill cover two pages          */  \
  X(kMenuFirstRow, 7)              /* menu line i at row 7 + i            */  \
  X(kMenuNameCol, 28)                                                          \
  X(kMenuHighlightCol, 24)                                                     \
  X(kMenuHighlightCells, 30)                                                   \
  X(kMenuTagCol, 48)                                                           \
  X(kCountdownRow, 13)                                                         \
  X(kCountdownCol, 44)                                                         \
  X(kEscLineRow, 17)                                                           \
  X(kBlankCol, 23)                 /* both countdown lines from here      */  \
  X(kBlankCells, 32)                                                           \
  X(kLoginNameRow, 7)                                                          \
  X(kLoginNameCol, 42)                                                         \
  X(kLoginPasswordRow, 9)                                                      \
  X(kLoginPasswordCol, 42)                                                     \
  X(kMessageFirstRow, 9)           /* four message lines, rows 9..12      */  \
  X(kMessageCol, 19)                                                           \
  X(kSplashRow, 12)                                                            \
  X(kSplashCol, 24)                                                            \
  X(kSplashLength, 32)                                                         \
  X(kBuildLineRow, 24)                                                         \
                                                                               \
  /* ---- attributes ---------------------------------------------------- */  \
  X(kAttrCleared, 0x07)            /* cleared screen, shadows             */  \
  X(kAttrSplash, 0x04)                                                         \
  X(kAttrCountdown, 0x0C)                                                      \
  X(kAttrInputField, 0x0F)                                                     \
  X(kAttrBackground, 0x1F)                                                     \
  X(kAttrTitle, 0x4F)              /* titles, highlighted menu line       */  \
  X(kAttrTagHighlighted, 0x4E)                                                 \
  X(kAttrBody, 0x70)                                                           \
  X(kAttrTag, 0x71)                                                            \
  X(kAttrBullet, 0x74)                                                         \
  X(kAttrBright, 0x7F)             /* lower/right edges, accelerators     */  \
  X(kBackgroundChar, 0xB0)                                                     \
                                                                               \
  /* ---- main image ----------------------------------------------------- */ \
  X(kMainImageMaxSize, 3584)       /* work area begins at C000h           */  \
  X(kKbdDriverBlockSize, 520)      /* copied into the top kilobyte        */  \
                                                                               \
  /* ---- memory at boot time (segment 0000h) --------------------------- */  \
  X(kAddrMbrCopy, 0x0600)          /* 512: MBR handed to the boot sector  */  \
  X(kStackTop, 0x7BFE)             /* SS = 0, SP = 7BFEh                  */  \
  X(kAddrBootMbr, 0x7C00)          /* 512: MBR, later the started sector  */  \
  X(kAddrSectorBuffer, 0xA000)     /* 512: floppy / extended first sector */  \
  X(kAddrMainImage, 0xB000)        /* 3584                                */  \
  X(kAddrWorkArea, 0xC000)         /* 26                                  */  \
  X(kAddrScreenBlock, 0xD000)      /* 4096                                */  \
  X(kAddrSavedScreen, 0xE000)      /* 4000                                */  \
  X(kSegColourText, 0xB800)                                                    \
  X(kSegMonoText, 0xB000)          /* when the BIOS video mode is 7       */  \
                                                                               \
  /* ---- work area (0000:C000) ----------------------------------------- */  \
  X(kWorkScreenSegment, 0xC000)    /* 2: B800h or B000h                   */  \
  X(kWorkTicksLeft, 0xC002)        /* 1: ticks left in the second (18)    */  \
  X(kWorkOptions, 0xC003)          /* 1: copy of the option byte          */  \
  X(kWorkSelected, 0xC004)         /* 1: selected entry 0..3              */  \
  X(kWorkRights, 0xC005)           /* 1: current rights                   */  \
  X(kWorkKbdSegment, 0xC006)       /* 2: driver segment, 0 = none         */  \
  X(kWorkTypedName, 0xC008)        /* 8: masked                           */  \
  X(kWorkTypedPassword, 0xC010)    /* 6: masked                           */  \
  X(kWorkAllowed, 0xC016)          /* lo: 4 - first allowed, hi: count    */  \
  X(kWorkHandoverSi, 0xC018)       /* 2: SI for the started boot sector   */  \
  X(kWorkAreaSize, 26)                                                         \
                                                                               \
  /* ---- BIOS data and ports ------------------------------------------- */  \
  X(kBdaParallelPort, 0x0408)      /* 2: first LPT base, 0 = none         */  \
  X(kBdaBaseMemory, 0x0413)        /* 2: KB                               */  \
  X(kBdaShiftFlags, 0x0417)        /* bit 4 Scroll Lock                   */  \
  X(kBdaVideoMode, 0x0449)                                                     \
  X(kBdaTicks, 0x046C)             /* timer ticks, 18.2 per second        */  \
  X(kBdaWarmStart, 0x0472)                                                     \
  X(kWarmStartMagic, 0x1234)                                                   \
  X(kScrollLockBit, 0x10)                                                      \
  X(kPortSpeaker, 0x61)                                                        \
  X(kPortVgaMiscRead, 0x3CC)                                                   \
  X(kPortVgaMiscWrite, 0x3C2)                                                  \
  X(kPortVgaSeqIndex, 0x3C4)                                                   \
  X(kPortVgaSeqData, 0x3C5)                                                    \
                                                                               \
  /* ---- timing -------------------------------------------------------- */  \
  X(kTicksPerSecond, 18)           /* one countdown second                */  \
  X(kStartPauseTicks, 54)                                                      \
  X(kFloppyWindowTicks, 27)                                                    \
  X(kFloppyAfterTicks, 9)                                                      \
  X(kFloppyAttempts, 5)                                                        \
  X(kLoaderReadAttempts, 3)        /* main image reads before the message */  \
  X(kLoaderMarkSearch, 100)        /* "LILO" must lie in these bytes      */

// X(name, text): texts, code page 437 (all plain ASCII here).
#define VARNO_BOOT_LAYOUT_TEXTS(X)                                             \
  X(kSignatureText, "VARNOTRK_V1.6.0")                                         \
  X(kSignatureWordText, "VARNOTRK")                                            \
  X(kVersionText, "_V1.6")                                                     \
  X(kDefaultEntryName1, "Erste Partition")                                     \
  X(kDefaultEntryName2, "Zweite Partition")                                    \
  X(kDefaultEntryName3, "Dritte Partition")                                    \
  X(kDefaultEntryName4, "Vierte Partition")

namespace varno::bootmgr {

#define VARNO_LAYOUT_NUMBER(name, value) inline constexpr std::uint32_t name = (value);
#define VARNO_LAYOUT_TEXT(name, text) inline constexpr char name[] = text;
VARNO_BOOT_LAYOUT(VARNO_LAYOUT_NUMBER)
VARNO_BOOT_LAYOUT_TEXTS(VARNO_LAYOUT_TEXT)
#undef VARNO_LAYOUT_NUMBER
#undef VARNO_LAYOUT_TEXT

// Offset of entry-name record i (0..3), of its 20 name characters, of user
// record u (0..9) and of partition-table entry i in sector 1.
constexpr std::uint32_t EntryNameRecord(int i) { return kMbrEntryNames + kEntryNameRecordSize * i; }
constexpr std::uint32_t EntryNameText(int i) { return EntryNameRecord(i) + kEntryNameText; }
constexpr std::uint32_t UserRecord(int u) { return kMbrUserTable + kUserRecordSize * u; }
constexpr std::uint32_t PartitionEntry(int i) { return kMbrPartitionTable + kPartitionEntrySize * i; }

// The layout adds up.
static_assert(kMbrSignature == kMbrCall + kMbrCallLength);
static_assert(kMbrOptionByte == kMbrSignature + kMbrSignatureLength);
static_assert(kMbrVersionText == kMbrSignature + kMbrSignatureWordLength);
static_assert(kMbrReserved1 == kMbrOptionByte + 1);
static_assert(kMbrBufferSegment == kMbrReserved1 + kMbrReserved1Length);
static_assert(kMbrEntryNames == kMbrBufferSegment + 2);
static_assert(kMbrCountdownDigit == kMbrEntryNames + kEntryNameCount * kEntryNameRecordSize);
static_assert(kMbrModeByte == kMbrCountdownDigit + 1);
static_assert(kMbrUserTable == kMbrModeByte + 1);
static_assert(kMbrReserved2 == kMbrUserTable + kUserCount * kUserRecordSize);
static_assert(kMbrLoaderStub == kMbrReserved2 + kMbrReserved2Length);
static_assert(kMbrTemplateSize == kMbrLoaderStub + kMbrLoaderStubLength);
static_assert(kMbrCallDisplacement == kMbrLoaderStub - kMbrCallLength);
static_assert(kMbrKept == kMbrTemplateSize);
static_assert(kMbrInstallLength == kMbrKept);
static_assert(kMbrDiskIdentifier == kMbrKept && kMbrDiskIdentifierLength <= kMbrKeptLength);
static_assert(kMbrPartitionTable == kMbrKept + kMbrKeptLength);
static_assert(kMbrBootSignature == kMbrPartitionTable + kPartitionEntryCount * kPartitionEntrySize);
static_assert(kPartSectorCount + 4 == kPartitionEntrySize);
static_assert(kEntryNameEnd == kEntryNameText + kEntryNameTextLength);
static_assert(kEntryNameRecordSize == kEntryNameEnd + 1);
static_assert(kUserCompareLength == kUserNameLength + kUserPasswordLength);
static_assert(kMbrReserved2Length == 4 * kEntryNameRecordSize);
static_assert(sizeof(kSignatureText) - 1 == kMbrSignatureLength);
static_assert(sizeof(kVersionText) - 1 == kMbrVersionTextLength);
static_assert(kWindowMenuOffset == kWindowImages);
static_assert(kWindowFloppyOffset == kWindowMenuOffset + 2 * kWindowMenuWidth * kWindowMenuHeight);
static_assert(kWindowMessageOffset == kWindowFloppyOffset + 2 * kWindowFloppyWidth * kWindowFloppyHeight);
static_assert(kWindowLoginOffset == kWindowMessageOffset + 2 * kWindowMessageWidth * kWindowMessageHeight);
static_assert(kScreenBlockSize == kWindowLoginOffset + 2 * kWindowLoginWidth * kWindowLoginHeight);
static_assert(kScreenBlockPaddedSize == kScreenBlockSectors * kBootSectorSize);
static_assert(kMainImageMaxSize == kMainImageSectors * kBootSectorSize);
static_assert(kAddrMainImage + kMainImageMaxSize <= kAddrWorkArea);
static_assert(kWorkHandoverSi + 2 == kAddrWorkArea + kWorkAreaSize);
static_assert(kSectorMainImage == kSectorScreenBlock + kScreenBlockSectors);
static_assert(kSectorMainImage + kMainImageSectors - 1 == kBootTrackSectors);

}  // namespace varno::bootmgr
