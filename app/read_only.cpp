#include "app/read_only.h"

#include "app/app.h"
#include "app/buttons.h"
#include "base/markup.h"
#include "base/messages.h"
#include "platform/tones.h"
#include "base/program_end.h"

namespace varno {

const std::string kReadOnlyStatusLine = "■ Die Platte ist schreibgeschützt.";
const std::string kReadOnlyRefusal =
    "Die Festplatte ist schreibgeschützt.\\nVARNO kann sie nur anzeigen, aber nichts auf ihr "
    "ändern.";

std::string LayoutStatusLine(const DiskPicture& picture) {
  switch (picture.kind) {
    case DiskLayout::GptOrHybrid:
      return "■ Die Platte ist mit GPT eingeteilt und wird nur angezeigt." + LineBreak;
    case DiskLayout::NoTable:
      return "■ Die Platte hat keine DOS-Partitionstabelle und wird nur angezeigt." + LineBreak;
    case DiskLayout::PlainDosTable: break;
  }
  return "";
}

std::string LayoutRefusal(const DiskPicture& picture) {
  switch (picture.kind) {
    case DiskLayout::GptOrHybrid:
      return "Die Festplatte ist mit einer GUID-Partitionstabelle (GPT)\\neingeteilt. VARNO "
             "kennt nur die DOS-Partitionstabelle und\\nkann die Platte nur anzeigen, aber "
             "nichts auf ihr ändern.";
    case DiskLayout::NoTable:
      if (!picture.content.fileSystem.empty())
        return "Die Festplatte enthält keine Partitionstabelle, sondern\\ndirekt ein "
               "Dateisystem (" + picture.content.fileSystem + "). VARNO kann sie\\nnur "
               "anzeigen, aber nichts auf ihr ändern.";
      return "Die Festplatte hat keine DOS-Partitionstabelle.\\nVARNO kann sie nur anzeigen, "
             "aber nichts auf ihr ändern.";
    case DiskLayout::PlainDosTable: break;
  }
  return "";
}

std::string LayoutFastInstallLine(const DiskPicture& picture) {
  switch (picture.kind) {
    case DiskLayout::GptOrHybrid:
      return "varno: " + Tr("/FASTINST refused: the disk has a GUID partition table (GPT) or a "
                            "hybrid of GPT and DOS table; VARNO changes only disks with a plain "
                            "DOS partition table");
    case DiskLayout::NoTable:
      return "varno: " + Tr("/FASTINST refused: the disk holds no DOS partition table (a file "
                            "system or other data lie where it belongs); VARNO changes only "
                            "disks with a plain DOS partition table");
    case DiskLayout::PlainDosTable: break;
  }
  return "";
}

bool IsWritingOperation(int index) {
  return index >= 0 && index < kButtonCount && ButtonTable()[index].writes;
}

bool RefuseWriting(App& app) {
  const bool foreign = !app.model.Writable();
  if (!foreign && !app.ReadOnlyDisk) return false;
  WarningBeep(app.services.machine);
  app.services.ui.ShowMessage(ExpandMarkup(foreign ? LayoutRefusal(app.model) : kReadOnlyRefusal),
                              ui::kOkOnly + ui::kCritical, ui::kProgramTitle);
  if (!app.FastInstall) return true;
  // Not reported as a success.
  if (foreign) app.services.machine.Report(LayoutFastInstallLine(app.model));
  EndProgram(1);
}

}  // namespace varno
