/*
 * Translates finished German lines by comparing them with a table of sentence patterns.
 * BoxLineText asks English for a translation; English tries the patterns in table order with
 * Match, which hands back the words standing at the placeholders, and puts these into the English
 * sentence. A text that no pattern fits gets a second try without the closing sentence of a fatal
 * box, and failing that it is returned in German.
 */
#include "app/box_lines.h"

#include <optional>
#include <vector>

#include "app/read_only.h"
#include "base/markup.h"
#include "base/messages.h"
#include "dialogs/fatal.h"
#include "dialogs/track_writer.h"
#include "ui/line_ui.h"

namespace varno {

namespace {

// Both sides should have the same number of placeholders in the same order, since words are
// carried over by position and not by name.
struct Phrase {
  std::string german, english;  // "%s" stands for a number or a name
};

// A text of markup ("\n" for a line break) as a line shows it.
std::string Line(const std::string& markup) { return ui::OneLineText(ExpandMarkup(markup)); }

// Must agree letter for letter with the sentence as it ends a fatal box, or the box is no longer
// recognised and its whole text stays German.
const std::string kProgramEnds = "Das Programm wird daher abgebrochen.";

// The first matching row wins, so a pattern with placeholders must not come before a more exact
// one that it would also match. Messages kept as markup elsewhere go through Line, which gives
// them the same one-line form as the text they are compared with. Where a placeholder touches the
// word before it, as in "nur%s", the number brings its own leading blank: " 16" yields "only 16
// sectors".
const std::vector<Phrase>& Phrases() {
  static const std::vector<Phrase> phrases = {
      // Answers of the boxes nobody could be asked.
      {"Abbrechen", "Cancel"},
      {"Nein", "No"},
      // The installation.
      {"Boot-Manager installieren", "Installing the boot manager"},
      {"Schreibe den Boot-Manager jetzt auf die Festplatte",
       "Writing the boot manager to the disk now"},
      {"Die erste Festplatte weist nur%s Sektoren pro Spur auf. Das Programm benötigt zur "
       "Installation aber zumindest 17 Sektoren pro Spur.",
       "The first hard disk has only%s sectors per track, and the installation needs at least "
       "17."},
      {"Der Boot-Manager kann auf dieser Festplatte nicht installiert werden: Die Partition "
       "Nr.%s beginnt bereits im Boot-Track (Sektoren 1 bis 17 der ersten Spur). Ihre Daten "
       "würden bei der Installation überschrieben.",
       "The boot manager cannot be installed on this disk: partition%s begins inside the boot "
       "track (sectors 1 to 17 of the first track). Its data would be overwritten by the "
       "installation."},
      // Reading the disk.
      {"Der Master Boot Sector hat keine gültige Signatur ($AA55). Dieser Punkt wird von VARNO "
       "jetzt korrigiert.",
       "The master boot sector has no valid signature ($AA55). VARNO corrects this now."},
      {"Die Laufwerksparameter konnten nicht eingelesen werden.",
       "The drive parameters could not be read."},
      {"Die erweiterten Festplattenparameter konnten nicht ermittelt werden (Code%s).",
       "The extended disk parameters could not be found out (code%s)."},
      {Line(kDiskReadFailedMessage), "The hard disk could not be read."},
      {Line(kDiskWriteFailedMessage), "The hard disk could not be written."},
      {Line(kDiskChangedMessage),
       "Another program has changed the disk meanwhile. VARNO has therefore written nothing "
       "and reads the disk again now."},
      // A disk that is only shown.
      {Line(kReadOnlyRefusal),
       "The disk is write-protected. VARNO can only show it, not change anything on it."},
      {"Die Festplatte ist mit einer GUID-Partitionstabelle (GPT) eingeteilt. VARNO kennt nur "
       "die DOS-Partitionstabelle und kann die Platte nur anzeigen, aber nichts auf ihr ändern.",
       "The disk has a GUID partition table (GPT). VARNO knows only the DOS partition table "
       "and can only show the disk, not change anything on it."},
      {"Die Festplatte enthält keine Partitionstabelle, sondern direkt ein Dateisystem (%s). "
       "VARNO kann sie nur anzeigen, aber nichts auf ihr ändern.",
       "The disk holds no partition table but a file system (%s). VARNO can only show it, not "
       "change anything on it."},
      {"Die Festplatte hat keine DOS-Partitionstabelle. VARNO kann sie nur anzeigen, aber "
       "nichts auf ihr ändern.",
       "The disk has no DOS partition table. VARNO can only show it, not change anything on "
       "it."},
  };
  return phrases;
}

// The words that the "%s" of pattern stand for in text, or nothing when
// text is not of that pattern.
std::optional<std::vector<std::string>> Match(const std::string& pattern,
                                              const std::string& text) {
  // The fixed text around the placeholders, one piece more than there are placeholders. A pattern
  // without any is a single piece; one that begins or ends with a placeholder has an empty piece
  // there.
  std::vector<std::string> pieces{""};
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "%s") == 0) {
      pieces.emplace_back();
      ++i;
    } else {
      pieces.back() += pattern[i];
    }
  }
  // The text before the first placeholder has to stand at the very start.
  if (text.compare(0, pieces.front().size(), pieces.front()) != 0) return std::nullopt;
  std::vector<std::string> words;
  std::size_t at = pieces.front().size();
  for (std::size_t p = 1; p < pieces.size(); ++p) {
    // The shortest word before a piece inside, all up to the last piece.
    const std::string& piece = pieces[p];
    std::size_t found = text.find(piece, at);
    // The last piece is pinned to the end of the text, so a word may contain that piece itself.
    // With the pattern "x%s." and the text "x1.5." the word is "1.5"; a forward search would stop
    // at the first dot and then fail on the rest. The length test keeps the last piece from
    // overlapping what is already matched.
    if (p + 1 == pieces.size())
      found = text.size() >= at + piece.size() ? text.size() - piece.size() : std::string::npos;
    if (found == std::string::npos || text.compare(found, piece.size(), piece) != 0)
      return std::nullopt;
    words.push_back(text.substr(at, found - at));
    at = found + piece.size();
  }
  // For a pattern without placeholders the loop never runs, and this is what turns the test of the
  // beginning into one for the whole text.
  if (at != text.size()) return std::nullopt;
  return words;
}

std::optional<std::string> English(const std::string& german) {
  for (const Phrase& phrase : Phrases()) {
    const std::optional<std::vector<std::string>> words = Match(phrase.german, german);
    if (!words) continue;
    std::string english;
    std::size_t next = 0;
    for (std::size_t i = 0; i < phrase.english.size(); ++i) {
      // A placeholder beyond the words found is copied as it stands.
      if (phrase.english.compare(i, 2, "%s") == 0 && next < words->size()) {
        english += (*words)[next++];
        ++i;
      } else {
        english += phrase.english[i];
      }
    }
    return english;
  }
  // A fatal box: its message, then the sentence that the program ends.
  const std::string ending = " " + kProgramEnds;
  // The message in front is looked up by itself, so each fatal message needs only its own row:
  // "Die Laufwerksparameter konnten nicht eingelesen werden." plus the ending gives "The drive
  // parameters could not be read. The program ends here." A German pattern ending in a placeholder
  // would swallow the ending before this point is reached.
  if (german.size() > ending.size() &&
      german.compare(german.size() - ending.size(), ending.size(), ending) == 0)
    if (const std::optional<std::string> message =
            English(german.substr(0, german.size() - ending.size())))
      return *message + " The program ends here.";
  return std::nullopt;
}

}  // namespace

std::string BoxLineText(const std::string& german) {
  if (MessagesAreGerman()) return german;
  return English(german).value_or(german);
}

}  // namespace varno
