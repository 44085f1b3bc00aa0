/*
 * Decides whether an operation that writes may run on this disk and supplies the texts that
 * explain a refusal. Four functions build texts from the DiskPicture: three switch over its kind,
 * and the "/FASTINST" line wraps the text of LayoutReason. RefuseWriting is the gate: it combines
 * the picture's answer with app.ReadOnlyDisk, shows the box and, in a "/FASTINST" run, ends the
 * program. Nothing here changes the disk or keeps state of its own.
 */
#include "app/read_only.h"

#include "app/app.h"
#include "app/buttons.h"
#include "base/markup.h"
#include "base/messages.h"
#include "platform/disk_probe.h"
#include "platform/tones.h"
#include "base/program_end.h"

namespace varno {

const std::string kReadOnlyStatusLine = "■ Die Platte ist schreibgeschützt.";
// The line breaks are a backslash and an n, two characters, not a newline: RefuseWriting sends the
// text through ExpandMarkup before the box shows it. The texts of LayoutRefusal follow the same
// rule.
const std::string kReadOnlyRefusal =
    "Die Festplatte ist schreibgeschützt.\\nVARNO kann sie nur anzeigen, aber nichts auf ihr "
    "ändern.";

// There is no default case, so a kind without a case of its own falls through to "" and reads like
// a plain DOS table. A kind added to DiskLayout therefore needs a case here, in LayoutRefusal and
// in LayoutReason.
std::string LayoutStatusLine(const DiskPicture& picture) {
  switch (picture.kind) {
    case DiskLayout::GptOrHybrid:
      return "■ Die Platte ist mit GPT eingeteilt und wird nur angezeigt." + LineBreak;
    case DiskLayout::StaleGpt:
      return "■ Hinter der DOS-Partitionstabelle steht noch ein GPT-Kopf; die Platte wird nur "
             "angezeigt." + LineBreak;
    case DiskLayout::TableBesideContent:
      return "■ Die Platte enthält neben der DOS-Partitionstabelle " +
             ContentNoun(picture.content) + " und wird nur angezeigt." + LineBreak;
    case DiskLayout::NoTable:
      return "■ Die Platte hat keine DOS-Partitionstabelle und wird nur angezeigt." + LineBreak;
    case DiskLayout::PlainDosTable: break;
  }
  return "";
}

std::string LayoutRefusal(const DiskPicture& picture) {
  const std::string onlyShown = "VARNO kann sie nur anzeigen, aber nichts auf ihr ändern.";
  switch (picture.kind) {
    case DiskLayout::GptOrHybrid:
      return "Die Festplatte ist mit einer GUID-Partitionstabelle (GPT)\\neingeteilt. VARNO "
             "kennt nur die DOS-Partitionstabelle und\\nkann die Platte nur anzeigen, aber "
             "nichts auf ihr ändern.";
    case DiskLayout::StaleGpt:
      return "Die Festplatte hat eine DOS-Partitionstabelle, aber in\\nSektor 2 steht noch der "
             "gültige GPT-Kopf einer früheren\\nEinteilung, nach dem ein GPT-Programm die "
             "Platte\\nliest. VARNO kann sie nur anzeigen, aber nichts auf\\nihr ändern.";
    case DiskLayout::TableBesideContent:
      return "Die Festplatte enthält neben ihrer DOS-Partitionstabelle\\n" +
             ContentNoun(picture.content) + " auf der ganzen Platte.\\n" + onlyShown;
    case DiskLayout::NoTable:
      // Without a table the text depends on what was recognised: a file system found on the whole
      // disk is named, otherwise only the missing table is stated. LayoutReason makes the same
      // split.
      if (!picture.content.fileSystem.empty())
        return "Die Festplatte enthält keine Partitionstabelle, sondern\\ndirekt " +
               ContentNoun(picture.content) + ". VARNO kann sie\\nnur anzeigen, aber nichts "
               "auf ihr ändern.";
      return "Die Festplatte hat keine DOS-Partitionstabelle.\\n" + onlyShown;
    case DiskLayout::PlainDosTable: break;
  }
  return "";
}

// These texts carry no line breaks and no full stop, because LayoutFastInstallLine sets them into
// the middle of a single line.
std::string LayoutReason(const DiskPicture& picture) {
  switch (picture.kind) {
    case DiskLayout::GptOrHybrid:
      return Tr("the disk has a GUID partition table (GPT) or a hybrid of GPT and DOS table; "
                "VARNO changes only disks with a plain DOS partition table");
    case DiskLayout::StaleGpt:
      return Tr("a GPT header remains in the second sector behind the DOS partition table (a GPT "
                "reader may still take the disk for GPT); VARNO changes only disks with a plain "
                "DOS partition table");
    case DiskLayout::TableBesideContent:
      return TrFormat("the disk holds a signature of the whole disk (%s) beside its DOS partition "
                      "table; VARNO changes only disks with a plain DOS partition table",
                      {picture.content.fileSystem});
    case DiskLayout::NoTable:
      if (!picture.content.fileSystem.empty())
        return TrFormat("the disk holds no DOS partition table but a signature of the whole disk "
                        "(%s); VARNO changes only disks with a plain DOS partition table",
                        {picture.content.fileSystem});
      return Tr("the disk holds no DOS partition table (a file system or other data lie where it "
                "belongs); VARNO changes only disks with a plain DOS partition table");
    case DiskLayout::PlainDosTable: break;
  }
  return "";
}

std::string LayoutFastInstallLine(const DiskPicture& picture) {
  if (picture.kind == DiskLayout::PlainDosTable) return "";
  return "varno: " + TrFormat("/FASTINST refused: %s", {LayoutReason(picture)});
}

// The range is tested before the table is indexed, so -1 or kButtonCount gives false instead of
// reading outside the table.
bool IsWritingOperation(int index) {
  return index >= 0 && index < kButtonCount && ButtonTable()[index].writes;
}

bool RefuseWriting(App& app) {
  // When both reasons hold, the kind of disk wins over ReadOnlyDisk: its text tells the user more,
  // and write permission alone would not lift the refusal.
  const bool foreign = !app.model.Writable();
  if (!foreign && !app.ReadOnlyDisk) return false;
  WarningBeep(app.services.machine);
  app.services.ui.ShowMessage(ExpandMarkup(foreign ? LayoutRefusal(app.model) : kReadOnlyRefusal),
                              ui::kOkOnly + ui::kCritical, ui::kProgramTitle);
  // In a normal run the program goes on after the box, so the caller must drop its operation when
  // it gets true.
  if (!app.FastInstall) return true;
  // Not reported as a success.
  if (foreign) app.services.machine.Report(LayoutFastInstallLine(app.model));
  EndProgram(1);
}

}  // namespace varno
