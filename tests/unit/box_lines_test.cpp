#include "app/box_lines.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/picture.h"
#include "app/read_only.h"
#include "base/markup.h"
#include "base/messages.h"
#include "dialogs/fatal.h"
#include "dialogs/track_writer.h"
#include "ui/line_ui.h"

namespace varno {
namespace {

// The tests run in the C locale: the messages are English.
std::string LineOf(const std::string& text, int style, const std::string& title,
                   const ui::LineWords& words) {
  std::ostringstream out;
  ui::LineUi lines(out, words);
  lines.ShowMessage(text, style, title);
  return out.str();
}

// Every box, notice and fatal message a run without a terminal can show has
// its English: the line differs from the German one and is plain ASCII. A
// German text changed in its source without its English shows here.
TEST(BoxLines, EveryTextOfARunWithoutTerminalHasItsEnglish) {
  ASSERT_FALSE(MessagesAreGerman());
  DiskPicture gptDisk, fileSystem, noTable;
  gptDisk.kind = DiskLayout::GptOrHybrid;
  fileSystem.kind = noTable.kind = DiskLayout::NoTable;
  fileSystem.content.fileSystem = "vfat";
  PictureRead drive, extended, sector;
  drive.failure = PictureRead::Failure::DriveParameters;
  extended.failure = PictureRead::Failure::ExtendedParameters;
  extended.status = 1;
  sector.failure = PictureRead::Failure::SectorRead;

  struct Case {
    std::string text;
    std::string english;  // what the line holds
  };
  const Case cases[] = {
      {ExpandMarkup(kReadOnlyRefusal), "The disk is write-protected."},
      {ExpandMarkup(LayoutRefusal(gptDisk)), "The disk has a GUID partition table (GPT)."},
      {ExpandMarkup(LayoutRefusal(fileSystem)), "a file system (vfat)."},
      {ExpandMarkup(LayoutRefusal(noTable)), "The disk has no DOS partition table."},
      {ExpandMarkup(kDiskChangedMessage), "Another program has changed the disk meanwhile."},
      {FatalBoxText(PictureFailureMessage(drive)),
       "The drive parameters could not be read. The program ends here."},
      {FatalBoxText(PictureFailureMessage(extended)),
       "The extended disk parameters could not be found out (code 1). The program ends here."},
      {FatalBoxText(PictureFailureMessage(sector)), "The hard disk could not be read. The"},
      {FatalBoxText(kDiskWriteFailedMessage), "The hard disk could not be written. The"},
  };
  for (const Case& c : cases) {
    const std::string german = LineOf(c.text, ui::kOkOnly, ui::kProgramTitle, nullptr);
    const std::string line = LineOf(c.text, ui::kOkOnly, ui::kProgramTitle, BoxLineText);
    EXPECT_NE(line, german);
    EXPECT_NE(line.find(c.english), std::string::npos) << line;
    for (unsigned char ch : line) EXPECT_LT(ch, 0x80) << line;
  }
  // The answer taken, and a title; a text not known stays as it is.
  EXPECT_EQ(LineOf("Unbekannt.", ui::kOkCancel, "Boot-Manager &installieren", BoxLineText),
            "varno: Installing the boot manager: Unbekannt. [Cancel]\n");
  EXPECT_EQ(BoxLineText("Die Partition Nr.%s"), "Die Partition Nr.%s");
}

}  // namespace
}  // namespace varno
