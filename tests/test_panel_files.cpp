// The slider panel's settings file and its backup: what a load reads, what
// every save writes, and saves that fail. No window is needed for these.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <functional>

#include "TestSupport.h"
#include "ofEvents.h"
#include "ofUtils.h"
#include "ofxSimpleGuiToo.h"
#include "ofxXmlSettings.h"
#include "SettingsFiles.h"

using namespace testing_support;

namespace {

// Puts various settings files in a temporary data folder, loads them into two sliders on the
// global panel, and compares the floats, the saved file, its backup and the reported errors. A
// save writes the backup first, normally from the document the panel last loaded or tried to save,
// and then the file with the current values, so checks tend to look at both. Files that did not
// load are the exception: their raw bytes go to the backup, and until that succeeds the file is
// not replaced. Cases that could block, or that need an ordinary user, run in a child process.
const char* kOnlySettings =
    "<settings>\n"
    "  <movieFolder>movies</movieFolder>\n"
    "  <columns>8</columns>\n"
    "  <rows>1</rows>\n"
    "</settings>\n";

// The brightness element is passed in whole so that a case can leave it out, double it or malform
// it. Contrast is well formed throughout, which shows whether trouble in one slider spreads to the
// next.
std::string sliderFile(const std::string& brightnessElement, const std::string& contrastValue = "0.5") {
  return "<controls>" + brightnessElement + "<SliderFloat_contrast><name>contrast</name><value>" + contrastValue +
         "</value></SliderFloat_contrast></controls>";
}

std::string brightnessValue(const std::string& text) {
  return "<SliderFloat_brightness><name>brightness</name><value>" + text + "</value></SliderFloat_brightness>";
}

// What a saved page file holds, read back through the reader.
struct SavedPage {
  bool loads = false;
  // -1 means the file was never read, as opposed to 0 for a file without that element.
  int settings = -1, controls = -1;
  std::string brightnessName, brightness, contrastName, contrast;
  bool brightnessFirst = false;
};

SavedPage readSaved(const std::string& path) {
  SavedPage s;
  ofxXmlSettings xml;
  s.loads = xml.loadFile(path);
  // Leaves the other fields at their defaults, so callers check loads before trusting the counts.
  if (!s.loads) return s;
  s.settings = xml.getNumTags("settings");
  s.controls = xml.getNumTags("controls");
  s.brightnessName = xml.getValue("controls:SliderFloat_brightness:name", "", 0);
  // Kept as text, not converted to a number, so that tests can check the six printed decimals too.
  s.brightness = xml.getValue("controls:SliderFloat_brightness:value", "", 0);
  s.contrastName = xml.getValue("controls:SliderFloat_contrast:name", "", 0);
  s.contrast = xml.getValue("controls:SliderFloat_contrast:value", "", 0);
  std::string text = readFile(path);
  // A missing brightness gives npos, the largest position, and so false.
  s.brightnessFirst = text.find("SliderFloat_brightness") < text.find("SliderFloat_contrast");
  return s;
}

class PanelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data folder is a setting of the whole process, so the old one is kept and put back in
    // TearDown.
    savedRoot_ = ofGetDataPathRoot();
    ofSetDataPathRoot(dir.path());
    gui.reset();
  }
  void TearDown() override {
    // Drops the sliders while the floats they refer to still exist.
    gui.reset();
    ofSetDataPathRoot(savedRoot_);
  }

  // The application's start-up steps for the panel, but the show.
  void addAndLoad() {
    // Two sliders are also the least that gets a page saved, and the order they are added in is
    // the order they have in the file.
    gui.addSlider("brightness", brightness, 0, 1);
    gui.addSlider("contrast", contrast, 0, 1);
    gui.loadFromXML();
  }
  // A panel not set up yet, the floats at their start values, the file
  // holding text.
  void startWith(const std::string& text) {
    // Without the reset, a second case in the same test would add its sliders to the panel left by
    // the first. The floats return to values that differ from the file's, so a load that did
    // nothing would be noticed.
    gui.reset();
    brightness = 0.3f;
    contrast = 0.6f;
    writeFile(file(), text);
  }
  std::string file() const { return dir.file("_settings.xml"); }
  std::string backup() const { return dir.file("_settings.xml.bak"); }

  TempDir dir;
  float brightness = 0.3f, contrast = 0.6f;

 private:
  std::string savedRoot_;
};

TEST_F(PanelFiles, FirstRunWithoutAFileReportsKeepsTheValuesAndWritesAnEmptyBackup) {
  CaptureOutput capture;
  addAndLoad();
  EXPECT_EQ(splitLines(capture.takeErr()),
            std::vector<std::string>{"OF: OF_LOG_ERROR: Error loading xmlFilename: _settings.xml"});
  EXPECT_EQ(capture.takeOut(), "");
  EXPECT_FLOAT_EQ(brightness, 0.3f);
  EXPECT_FLOAT_EQ(contrast, 0.6f);
  EXPECT_FALSE(fileExists(file())) << "neither adding sliders nor loading saves";

  gui.show();
  SavedPage saved = readSaved(file());
  ASSERT_TRUE(saved.loads);
  EXPECT_EQ(saved.settings, 0);
  EXPECT_EQ(saved.controls, 1);
  EXPECT_TRUE(saved.brightnessFirst);
  EXPECT_EQ(saved.brightnessName, "brightness");
  EXPECT_EQ(saved.brightness, "0.300000");
  EXPECT_EQ(saved.contrastName, "contrast");
  EXPECT_EQ(saved.contrast, "0.600000");
  ASSERT_TRUE(fileExists(backup()));
  EXPECT_EQ(readFile(backup()), "");
  EXPECT_EQ(capture.takeOut(), "");
  EXPECT_EQ(capture.takeErr(), "");
}

TEST_F(PanelFiles, AFileWithOnlySettingsGivesZerosAndIsReplacedByTheControls) {
  writeFile(file(), kOnlySettings);
  CaptureOutput capture;
  addAndLoad();
  EXPECT_EQ(splitLines(capture.takeOut()), std::vector<std::string>{"pushTag - <controls> tag not found"});
  EXPECT_EQ(capture.takeErr(), "");
  // The file itself loaded, so this is not treated like a missing file: a value that is not found
  // reads as 0 and replaces the 0.3 the float started with.
  EXPECT_EQ(brightness, 0.f);
  EXPECT_EQ(contrast, 0.f);

  gui.show();
  SavedPage saved = readSaved(file());
  ASSERT_TRUE(saved.loads);
  EXPECT_EQ(saved.settings, 0);
  EXPECT_EQ(saved.brightness, "0.000000");
  EXPECT_EQ(saved.contrast, "0.000000");
  // What the save removed from the file survives in the backup. The bare file name is looked up in
  // the data folder set by SetUp.
  ofxXmlSettings before;
  ASSERT_TRUE(before.loadFile("_settings.xml.bak"));
  EXPECT_EQ(before.getValue("settings:columns", 0, 0), 8);
  EXPECT_EQ(before.getValue("settings:movieFolder", "", 0), "movies");
  EXPECT_EQ(before.getNumTags("controls"), 0);
}

TEST_F(PanelFiles, ValuesReadAreTheLeadingNumberClampedToTheRange) {
  // An overflowing 1e999 clamps to 1, but the words inf and nan are not numbers here and give 0.
  // The hex case tells two readings apart: taken as a hex float, 0x1p3 is 8 and would clamp to 1,
  // while its leading decimal number is 0.
  struct Case {
    const char* name;
    std::string brightnessElement;
    float expected;
  } cases[] = {
      {"1.7", brightnessValue("1.7"), 1},
      {"-3", brightnessValue("-3"), 0},
      {"inside", brightnessValue("0.420000"), 0.42f},
      {"nan", brightnessValue("nan"), 0},
      {"1e999", brightnessValue("1e999"), 1},
      {"-1e999", brightnessValue("-1e999"), 0},
      {"hex float", brightnessValue("0x1p3"), 0},
      {"inf word", brightnessValue("inf"), 0},
      {"no number", brightnessValue("bright"), 0},
      {"trailing text", brightnessValue("0.25xyz"), 0.25f},
      {"blanks", brightnessValue("  0.5  "), 0.5f},
      {"empty value", brightnessValue(""), 0},
      {"value holds an element", "<SliderFloat_brightness><value><x>0.5</x></value></SliderFloat_brightness>", 0},
      {"no value element", "<SliderFloat_brightness><name>brightness</name></SliderFloat_brightness>", 0},
      {"no slider element", "", 0},
      {"element named by the name, not the key", "<brightness><value>0.5</value></brightness>", 0},
      {"duplicate: the first counts", brightnessValue("0.1") + brightnessValue("0.9"), 0.1f},
  };
  for (const Case& c : cases) {
    startWith(sliderFile(c.brightnessElement));
    addAndLoad();
    EXPECT_FLOAT_EQ(brightness, c.expected) << c.name;
    EXPECT_FLOAT_EQ(contrast, 0.5f) << c.name;
  }
}

// A file TinyXML loads gives its values, whatever follows its last element.
TEST_F(PanelFiles, AFileSavedByThePanelAndThenTouchedByHandStillGivesItsValues) {
  addAndLoad();
  brightness = 0.73f;
  contrast = 0.41f;
  gui.saveToXML();
  const std::string saved = readFile(file());
  // Swaps the 10 characters of the opening tag for one with attributes, for instance <controls
  // version=2 by=hand>. If the saved text had no such tag, replace() would throw.
  auto withAttributes = [&saved](const std::string& unquoted) {
    std::string text = saved;
    text.replace(text.find("<controls>"), 10, "<controls " + unquoted + ">");
    return text;
  };
  // The zero bytes come from a string with an explicit length, so they do reach the file. The
  // second top-level element offers 0.1, and the expected 0.73 shows that the first one is used.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"a line \"~\" added at the end", saved + "~\n"},
      {"an editor's stray line", saved + "  :wq\n"},
      {"padded with zeros", saved + std::string(8192, '\0')},
      {"a second top-level element", saved + "<controls><SliderFloat_brightness><value>0.1</value>"
                                             "</SliderFloat_brightness></controls>\n"},
      {"attribute values without quotes", withAttributes("version=2 by=hand")},
  };
  for (const Case& c : cases) {
    startWith(c.text);
    CaptureOutput capture;
    addAndLoad();
    EXPECT_EQ(capture.takeErr(), "") << c.name;
    EXPECT_EQ(capture.takeOut(), "") << c.name;
    EXPECT_FLOAT_EQ(brightness, 0.73f) << c.name;
    EXPECT_FLOAT_EQ(contrast, 0.41f) << c.name;
    gui.saveToXML();
    EXPECT_EQ(readSaved(backup()).brightness, "0.730000") << c.name << ": the first backup is the document as loaded";
    EXPECT_EQ(readSaved(file()).brightness, "0.730000") << c.name;
  }
}

// What the operator wrote is never lost to a file that did not load: the
// first save's backup holds it as it was, and only later saves go on as
// usual.
TEST_F(PanelFiles, AFileThatDoesNotLoadKeepsTheValuesAndIsTheFirstBackupByteForByte) {
  std::string binary(300, '\0'), deep;
  // The cast keeps the low byte, so the values run 0, 7, 14 up to 252 and then wrap to 3. The
  // content starts with a zero byte, which would end a copy made as a C string.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // The last text is 21 bytes over the limit, the length of its two tags, and is otherwise well
  // formed, so size alone is what rejects it.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"unparseable", "<controls><SliderFloat_brightness><value>0.9</value>"},
      {"binary", binary},
      {"too deep", deep},
      {"over the size limit", "<controls>" + std::string(ofxXmlSettings::kMaxFileBytes, ' ') + "</controls>"},
  };
  for (const Case& c : cases) {
    startWith(c.text);
    CaptureOutput capture;
    addAndLoad();
    EXPECT_EQ(splitLines(capture.takeErr()),
              std::vector<std::string>{"OF: OF_LOG_ERROR: Error loading xmlFilename: _settings.xml"})
        << c.name;
    EXPECT_FLOAT_EQ(brightness, 0.3f) << c.name;
    gui.show();
    EXPECT_EQ(capture.takeErr(), "") << c.name;
    // Compared inside EXPECT_TRUE so that a failure does not print a text as long as the size
    // limit.
    EXPECT_TRUE(readFile(backup()) == c.text) << c.name;
    EXPECT_EQ(readSaved(file()).brightness, "0.300000") << c.name;
    std::string first = readFile(file());
    brightness = 0.5f;
    // Hiding is the second save. By now the panel has written a good file of its own, so the
    // backup follows the usual rule again.
    gui.hide();
    EXPECT_EQ(readFile(backup()), first) << c.name << ": later saves back up what the one before wrote";
    EXPECT_EQ(readSaved(file()).brightness, "0.500000") << c.name;
  }
}

// While the file that did not load cannot be put in the backup, it is not
// replaced either; once it can, the save goes on.
TEST_F(PanelFiles, AFileThatDoesNotLoadIsNotReplacedBeforeItIsInTheBackup) {
  const std::string text = "<controls><SliderFloat_brightness>";
  writeFile(file(), text);
  addAndLoad();
  // A folder at the backup's path makes writing it fail even for root, whom file permissions would
  // not stop.
  std::filesystem::create_directory(backup());
  CaptureOutput capture;
  gui.saveToXML();
  EXPECT_EQ(splitLines(capture.takeErr()),
            std::vector<std::string>{"OF: OF_LOG_ERROR: Error saving xmlFilename: _settings.xml.bak: Is a directory"});
  EXPECT_EQ(readFile(file()), text);

  std::filesystem::remove(backup());
  gui.saveToXML();
  EXPECT_EQ(capture.takeErr(), "");
  // The failed attempt did not use up the duty to keep the original: the next save still copies it
  // before replacing the file.
  EXPECT_EQ(readFile(backup()), text);
  EXPECT_EQ(readSaved(file()).brightness, "0.300000");
}

// A FIFO, a device or a folder where the file should be is neither read nor
// waited on, at the load or at the first save; the load fails and the
// backup is the empty document, as for a missing file.
TEST_F(PanelFiles, AFifoDeviceOrFolderInPlaceOfTheFileIsNeverReadNorWaitedOn) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string saveError;
  } cases[] = {
      {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, ""},
      {"device", [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }, ""},
      {"folder", [](const std::string& path) { std::filesystem::create_directory(path); },
       "OF: OF_LOG_ERROR: Error saving xmlFilename: _settings.xml: Is a directory"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(file());
    std::filesystem::remove_all(backup());
    c.make(file());
    int writer = -1;
    if (std::string(c.name) == "FIFO") {
      // Opening for both reading and writing does not wait for a partner on Linux, and it keeps a
      // writer present. With 11 bytes queued, a load that did read the FIFO would find a
      // well-formed document.
      writer = open(file().c_str(), O_RDWR | O_NONBLOCK);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, "<controls/>", 11), 11);
    }
    CaptureOutput capture;
    // The child has its own copy of the panel and the floats, so nothing it does carries over into
    // the next case. Only its exit code comes back: 0 if the load left brightness at 0.3.
    int result = settings_test::runInChild([this] {
      gui.reset();
      addAndLoad();
      gui.show();
      return brightness == 0.3f ? 0 : 1;
    });
    EXPECT_EQ(result, 0) << c.name << ": ended soon, the values kept";
    std::vector<std::string> errors{"OF: OF_LOG_ERROR: Error loading xmlFilename: _settings.xml"};
    if (!c.saveError.empty()) errors.push_back(c.saveError);
    EXPECT_EQ(splitLines(capture.err()), errors) << c.name;
    EXPECT_EQ(readFile(backup()), "") << c.name;
    if (writer >= 0) {
      char back[16] = {};
      // The descriptor still refers to the FIFO whatever the save did to its path. The buffer
      // holds 16 bytes, so exactly 11 also shows that the save wrote nothing into it.
      EXPECT_EQ(read(writer, back, sizeof(back)), 11) << "nothing was read from the FIFO";
      close(writer);
    }
  }
}

TEST_F(PanelFiles, EverySaveBacksUpWhatThePreviousOneWrote) {
  writeFile(file(), sliderFile(brightnessValue("0.1"), "0.2"));
  addAndLoad();
  std::string loaded = readFile(file());
  gui.saveToXML();
  std::string first = readFile(file());
  ofxXmlSettings fromBackup;
  ASSERT_TRUE(fromBackup.loadFile("_settings.xml.bak"));
  ofxXmlSettings fromLoaded;
  ASSERT_TRUE(fromLoaded.loadFromBuffer(loaded));
  // Both sides are parsed and printed again, because the first backup comes from the document and
  // need not match the layout of the handwritten file.
  EXPECT_EQ(fromBackup.toString(), fromLoaded.toString()) << "the first backup is the document as loaded";

  brightness = 0.123456789f;
  contrast = 1;
  gui.saveToXML();
  // From the second save on, the backup matches the earlier file byte for byte.
  EXPECT_EQ(readFile(backup()), first);
  SavedPage saved = readSaved(file());
  EXPECT_EQ(saved.brightness, "0.123457") << "printed with %f";
  EXPECT_EQ(saved.contrast, "1.000000");
}

TEST_F(PanelFiles, ShowAndHideSaveOnlyWhenTheyChangeSomething) {
  settings_test::SaveWatcher saves(dir.path());
  ASSERT_TRUE(saves.ok());
  addAndLoad();
  EXPECT_FALSE(gui.isVisible());
  gui.show();
  EXPECT_EQ(saves.count("_settings.xml"), 1);
  EXPECT_EQ(saves.count("_settings.xml.bak"), 1);
  gui.show();
  EXPECT_EQ(saves.count("_settings.xml"), 1);
  gui.hide();
  EXPECT_FALSE(gui.isVisible());
  EXPECT_EQ(saves.count("_settings.xml"), 2);
  gui.hide();
  EXPECT_EQ(saves.count("_settings.xml"), 2);
  // The panel is hidden at this point, so toggling shows it and saves a third time.
  gui.toggleDraw();
  EXPECT_TRUE(gui.isVisible());
  EXPECT_EQ(saves.count("_settings.xml"), 3);
  EXPECT_EQ(saves.count("_settings.xml.bak"), 3);
}

// Root may write anything, so these run as another user, in a child.
TEST_F(PanelFiles, AFileOrBackupThatMayNotBeWrittenStaysAsItIsAndEachSaveReportsIt) {
  struct Case {
    const char* name;
    std::string readOnly, writable;
  } cases[] = {
      {"the file", "_settings.xml", "_settings.xml.bak"},
      {"the backup", "_settings.xml.bak", "_settings.xml"},
  };
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0) << "the other user may make files here";
  for (const Case& c : cases) {
    const std::string frozen = sliderFile(brightnessValue("0.730000"), "0.410000");
    // Removed instead of overwritten, because the case before left one of them read-only.
    std::filesystem::remove(file());
    std::filesystem::remove(backup());
    writeFile(file(), frozen);
    writeFile(backup(), frozen);
    ASSERT_EQ(chmod(dir.file(c.writable).c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.file(c.readOnly).c_str(), 0444), 0);
    CaptureOutput capture;
    int result = settings_test::runInChild(
        [this] {
          gui.reset();
          addAndLoad();
          bool loaded = brightness == 0.73f;
          brightness = 0.2f;
          gui.show();
          // The second save matters when the file is the read-only one. The first puts the loaded
          // 0.73 in the backup and fails on the file; the second then backs up the document that
          // failed, with 0.2. It also gives the two error lines expected below.
          gui.saveToXML();
          return loaded ? 0 : 1;
        },
        true);
    if (result == settings_test::kCannotDropRoot) GTEST_SKIP() << "cannot run the panel as a user who is not root";
    EXPECT_EQ(result, 0) << c.name;
    EXPECT_EQ(splitLines(capture.err()), std::vector<std::string>(2, "OF: OF_LOG_ERROR: Error saving xmlFilename: " +
                                                                         c.readOnly + ": Permission denied"))
        << c.name << ": once per save";
    EXPECT_EQ(readFile(dir.file(c.readOnly)), frozen) << c.name;
    struct stat st;
    ASSERT_EQ(stat(dir.file(c.readOnly).c_str(), &st), 0);
    // The mask drops the file type bits, leaving only the permissions to compare.
    EXPECT_EQ(st.st_mode & 07777, 0444u) << c.name;
    EXPECT_EQ(readSaved(dir.file(c.writable)).brightness, "0.200000") << c.name << ": the other is saved as usual";
  }
}

TEST_F(PanelFiles, APageWithFewerThanTwoControlsIsNotSaved) {
  // Only one slider is added, and both ways of saving are tried, since show() saves as well.
  gui.addSlider("brightness", brightness, 0, 1);
  gui.show();
  gui.saveToXML();
  EXPECT_FALSE(fileExists(file()));
  EXPECT_FALSE(fileExists(backup()));
}

// Root ignores permissions, so the unwritable data folder is a path that
// runs through a regular file.
TEST_F(PanelFiles, AFailedSaveIsReportedAndTheNextOneCarriesItsContentIntoTheBackup) {
  addAndLoad();
  gui.show();
  writeFile(dir.file("notafolder"), "");
  ofSetDataPathRoot(dir.file("notafolder"));
  brightness = 0.25f;
  CaptureOutput capture;
  gui.saveToXML();
  // Both writes are attempted and reported. The failed backup does not hold back the file here, as
  // the file on disk is one the panel wrote itself.
  EXPECT_EQ(splitLines(capture.takeErr()),
            (std::vector<std::string>{"OF: OF_LOG_ERROR: Error saving xmlFilename: _settings.xml.bak: Not a directory",
                                      "OF: OF_LOG_ERROR: Error saving xmlFilename: _settings.xml: Not a directory"}));
  // file() is built from the temporary folder, not from the data path, so it still finds the
  // earlier save.
  EXPECT_EQ(readSaved(file()).brightness, "0.300000") << "the last good file is untouched";

  ofSetDataPathRoot(dir.path());
  brightness = 0.75f;
  gui.saveToXML();
  EXPECT_EQ(capture.takeErr(), "");
  // The 0.25 never reached the disk in the failed save, so the panel must have kept that document
  // in memory and backed it up before writing 0.75.
  EXPECT_EQ(readSaved(backup()).brightness, "0.250000") << "the failed save's document is the backup";
  EXPECT_EQ(readSaved(file()).brightness, "0.750000");
}

TEST_F(PanelFiles, ResetReturnsThePanelToItsUnconfiguredStateWithoutListeners) {
  addAndLoad();
  gui.show();
  EXPECT_EQ(gui.getCurrentPage(), 1);
  EXPECT_EQ(gui.getTitle(), "1: SETTINGS");
  gui.reset();
  // Listeners are registered under the panel's address, which is what has() looks up.
  const void* owner = &gui;
  EXPECT_FALSE(ofEvents().update.has(owner));
  EXPECT_FALSE(ofEvents().mouseReleased.has(owner));
  EXPECT_FALSE(ofEvents().keyPressed.has(owner));
  EXPECT_FALSE(gui.isVisible());
  EXPECT_EQ(gui.getCurrentPage(), 0);
  float x, y, w, h;
  EXPECT_FALSE(gui.getControlRect("brightness", x, y, w, h));

  // A new float under the old name shows that nothing of the earlier slider remains in the way.
  // The key listener comes with the first slider, the update listener only once the panel is
  // shown.
  float other = 0.5f;
  gui.addSlider("brightness", other, 0, 1);
  EXPECT_TRUE(ofEvents().keyPressed.has(owner)) << "set up afresh by the next first slider";
  EXPECT_FALSE(ofEvents().update.has(owner)) << "hidden until shown";
  EXPECT_EQ(gui.getCurrentPage(), 1);
}

}  // namespace
