// The four info pages: source strings in the message markup ("\\n" a line
// break), each page ended by the terminator "@". Every line stays within
// the width of a message box; the line breaks at the end of each page give
// the boxes a similar height.
#include "dialogs/info.h"

namespace varno {

namespace {

constexpr const char* kInfoSource[] = {
    // Page 1: what the program is, and who made it.
    "VARNO 6.3 ist ein Werkzeug zum Einteilen einer Festplatte in\\n"
    "Partitionen, mit einem eingebauten Boot-Manager.\\n\\n",
    "Mit VARNO richten Sie in kurzer Zeit mehrere Betriebssysteme auf\\n"
    "einem PC ein, die völlig unabhängig voneinander bleiben. Bei jedem\\n"
    "Start des PCs wählen Sie im Menü des Boot-Managers, welches davon\\n"
    "starten soll.\\n\\n",
    "Eine ausführliche Anleitung und das nötige Hintergrundwissen finden\\n"
    "Sie in der Online-Hilfe (Knopf \"Hilfe\" im Hauptfenster).\\n\\n",
    "VARNO 6.3 für Linux, neu geschrieben in C++20\\n"
    "vom VARNO-Entwicklerteam\\n"
    "Fragen und Fehlerberichte: im Projektarchiv von VARNO (README.md)\\n\\n\\n\\n",
    "@",
    // Page 2: which disk and which drive A: the program works on.
    "VARNO arbeitet unter Linux auf genau einer Platte, dem\\n"
    "\"Laufwerk 80h\": der Abbilddatei oder dem Blockgerät, das Sie mit\\n"
    "--disk nennen (ohne Angabe varno-disk.img im aktuellen Verzeichnis).\\n",
    "Laufwerk A: ist das Verzeichnis oder FAT-Diskettenabbild, das\\n"
    "--floppy nennt (ohne Angabe das Verzeichnis A). Alle Optionen\\n"
    "zeigt \"varno --help\".\\n\\n",
    "Jede Änderung schreibt VARNO sofort auf diese Platte; ein\\n"
    "Rückgängig gibt es nicht.\\n\\n\\n\\n\\n\\n\\n",
    "@",
    // Page 3: the warning about hard-disk managers.
    "Bevor Sie beginnen:\\n\\n",
    "Läuft die Festplatte mit einem Festplattenmanager, also mit\\n"
    "Software, die die Platte an ein veraltetes BIOS anpasst, dann\\n"
    "können Sie den Boot-Manager sehr wahrscheinlich nicht benutzen:\\n"
    "Beide beanspruchen die erste Spur der Platte für sich.\\n",
    "Zum Test können Sie ihn trotzdem installieren. Kopieren Sie VARNO\\n"
    "dazu auf ein startfähiges Medium, etwa ein Live-System auf einem\\n"
    "USB-Stick, und starten Sie es von dort. Zum Entfernen starten Sie\\n"
    "wieder davon und wählen [Boot-Menü], [Entfernen], [Ja].\\n\\n\\n\\n\\n\\n\\n\\n",
    "@",
    // Page 4: the terms of use.
    "Nutzungsbedingungen:\\n\\n",
    "VARNO verändert die Partitionstabelle und die erste Spur der\\n"
    "Platte. Sie benutzen das Programm auf eigene Gefahr und ohne\\n"
    "Gewähr für Schäden oder Datenverlust. Sichern Sie Ihre Daten\\n"
    "vorher, und bewahren Sie die Sicherungskopie von Laufwerk A: auf.\\n\\n",
    "Die Anmeldung beim Boot-Manager und bei VARNO hält ehrliche\\n"
    "Benutzer auseinander; gegen Angreifer schützt sie nicht. Namen und\\n"
    "Kennwörter liegen nur mit XOR maskiert auf der Platte.\\n\\n",
    "Mit \"OK\" stimmen Sie diesen Bedingungen zu, mit \"Abbrechen\" endet\\n"
    "das Programm.\\n\\n\\n\\n",
    "@",
};

}  // namespace

std::span<const char* const> InfoSourceStrings() { return kInfoSource; }

}  // namespace varno
