// The slider panel in a running frame loop: a small application that sets
// the panel up as the installation does, driven by the test runner with
// real pointer and key events in a GL context; saves are counted as they
// land in the data folder.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ofAppTestRunner.h"
#include "ofEvents.h"
#include "ofGraphics.h"
#include "ofxSimpleGuiToo.h"
#include "ofxXmlSettings.h"
#include "SettingsFiles.h"

using namespace testing_support;

namespace {

// Drives the panel through a test runner inside a temporary data folder and compares slider
// values, panel state and the number of files written. The panel and the event hub are global, so
// the fixture resets both around every test. start() has to come before any event, because it
// creates the runner and the panel's controls. Pointer and arrow input reaches the application's
// floats only at the panel's next update, so a frame() separates an input from the check of its
// value. Saves are running totals that include the one made at start-up.
struct Style {
  ofColor color;
  bool fill;
  float lineWidth;
  bool blend, texture;
  GLint blendSrc, blendDst;
};

// Takes colour, fill and line width from the framework and the rest from GL, so state restored on
// one side only would show up as a difference. The two zeros are overwritten by glGetIntegerv
// below.
Style currentStyle() {
  Style s{ofGetCurrentColor(),
          ofGetFill(),
          ofGetLineWidth(),
          glIsEnabled(GL_BLEND) == GL_TRUE,
          glIsEnabled(GL_TEXTURE_2D) == GL_TRUE,
          0,
          0};
  glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSrc);
  glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDst);
  return s;
}

// Holds two floats and does with the panel what the installation's start-up,
// 'z', '=' and drawing do.
class PanelApp : public ofBaseApp {
 public:
  using ofBaseApp::mouseReleased;

  // The sliders come before the load, which fills the floats they refer to. show() comes last
  // because it saves, and what it writes should be what the load left in those floats.
  void setup() override {
    ofBackground(255, 255, 255);
    gui.addSlider("brightness", brightness, 0, 1);
    gui.addSlider("contrast", contrast, 0, 1);
    gui.loadFromXML();
    gui.show();
  }
  void update() override { brightnessAtUpdate = brightness; }
  void draw() override {
    // These settings differ from the framework's defaults on purpose: a panel that put defaults
    // back, instead of what it found, would leave before and after unequal.
    ofSetColor(12, 34, 56, 78);
    ofNoFill();
    ofSetLineWidth(3);
    ofEnableAlphaBlending();
    // Has to follow ofEnableAlphaBlending(), which sets blend factors of its own.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
    glEnable(GL_TEXTURE_2D);
    before = currentStyle();
    gui.draw();
    after = currentStyle();
    glDisable(GL_TEXTURE_2D);
  }
  void keyPressed(int key) override {
    // Recorded before '=' can change the float, so a test sees the value as it was when the key
    // arrived.
    brightnessAtKey = brightness;
    keys.push_back(key);
    if (key == 'z') {
      guiVisible = !guiVisible;
      if (!guiVisible)
        gui.hide();
      else
        gui.show();
    }
    // Stops at the slider's upper end: 0.3 becomes 0.35, while 0.98 becomes 1 and not 1.03.
    if (key == '=') brightness = std::min(1.f, static_cast<float>(brightness + 0.05));
  }
  void mouseReleased(int, int, int) override {
    releases++;
    if (onRelease) onRelease();
  }

  float brightness = 0.3f, contrast = 0.6f;
  bool guiVisible = true;
  // Both start at -1, outside the sliders' range of 0 to 1, so a handler that never ran cannot
  // pass for one that saw a real value.
  float brightnessAtUpdate = -1, brightnessAtKey = -1;
  std::vector<int> keys;
  int releases = 0;
  std::function<void()> onRelease;
  Style before{}, after{};
};

class PanelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The panel is reset before the events are replaced, so it takes its listeners off the hub it
    // registered with. Doing this here as well as in TearDown also clears whatever ran earlier in
    // the same process.
    gui.reset();
    ofEvents() = ofCoreEvents{};
  }
  void TearDown() override {
    // The runner goes first, while the application it points to and the events it was using are
    // still there.
    runner.reset();
    gui.reset();
    ofEvents() = ofCoreEvents{};
  }

  // Start-up and the first frame (pointer events count from then on).
  void start() {
    ofTestRunnerOptions options;
    options.dataFolder = dir.path();
    runner = std::make_unique<ofAppTestRunner>(&app, options);
    runner->frame();
  }

  struct Point {
    int x, y;
  };
  // A point inside a control, fx of the way across it.
  Point in(const std::string& control, float fx = 0.5f) const {
    // The zeros give a defined point when the control is not found. The failure is recorded with
    // EXPECT_TRUE because an ASSERT cannot be used in a function that returns a value.
    float x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(gui.getControlRect(control, x, y, w, h)) << control;
    return {static_cast<int>(x + w * fx), static_cast<int>(y + h / 2)};
  }
  void click(const std::string& control) {
    // No frame runs between press and release, so a control that acts at the panel's update never
    // sees the button held. Tests of such controls send the two events themselves.
    Point p = in(control);
    runner->mousePress(p.x, p.y);
    runner->mouseRelease(p.x, p.y);
  }
  int saves() { return watcher.count("_settings.xml"); }
  std::string savedBrightness() {
    ofxXmlSettings xml;
    if (!xml.loadFile(dir.file("_settings.xml"))) return "unreadable";
    return xml.getValue("controls:SliderFloat_brightness:value", "", 0);
  }

  // Declared before the watcher, which is built from its path, and therefore destroyed after it.
  TempDir dir;
  settings_test::SaveWatcher watcher{dir.path()};
  PanelApp app;
  std::unique_ptr<ofAppTestRunner> runner;
};

TEST_F(PanelRun, StartUpSavesOnceAfterTheLoadAndShowsPageOne) {
  ASSERT_TRUE(watcher.ok());
  CaptureOutput capture;
  start();
  EXPECT_EQ(splitLines(capture.err()),
            std::vector<std::string>{"OF: OF_LOG_ERROR: Error loading xmlFilename: _settings.xml"});
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(watcher.count("_settings.xml.bak"), 1);
  EXPECT_EQ(readFile(dir.file("_settings.xml.bak")), "");
  EXPECT_EQ(savedBrightness(), "0.300000");
  EXPECT_TRUE(gui.isVisible());
  EXPECT_TRUE(gui.getAutoSave());
  EXPECT_EQ(gui.getCurrentPage(), 1);
  EXPECT_EQ(gui.getTitle(), "1: SETTINGS");
  runner->frame(3);
  EXPECT_EQ(saves(), 1) << "frames alone never save";
  EXPECT_FLOAT_EQ(app.brightness, 0.3f);
}

TEST_F(PanelRun, TwoPressesOfZSaveTwiceAndAValueRaisedWhileHiddenIsKept) {
  start();
  ASSERT_EQ(saves(), 1);
  runner->keyPress('z');
  EXPECT_FALSE(gui.isVisible());
  EXPECT_EQ(saves(), 2);
  // Kept to compare with the backup after the next save: the third save must put the second one's
  // bytes there.
  std::string firstWrite = readFile(dir.file("_settings.xml"));
  runner->keyPress('=');
  EXPECT_FLOAT_EQ(app.brightness, 0.35f);
  runner->frame(2);
  EXPECT_FLOAT_EQ(app.brightness, 0.35f) << "nothing syncs while hidden";
  runner->keyPress('z');
  EXPECT_TRUE(gui.isVisible());
  EXPECT_EQ(saves(), 3);
  EXPECT_EQ(readFile(dir.file("_settings.xml.bak")), firstWrite);
  // The file already has 0.35 although no frame has run since the panel came back, so the save
  // does not depend on an update having synced the slider first.
  EXPECT_EQ(savedBrightness(), "0.350000");
  runner->frame(2);
  EXPECT_FLOAT_EQ(app.brightness, 0.35f) << "the slider adopts the raised value";
}

TEST_F(PanelRun, AMouseReleaseWhileShownSavesOnceAfterTheApplicationsHandler) {
  start();
  int atAppHandler = -1;
  // Notes the save count at the moment the application hears the release. Finding 1 there and 2
  // afterwards shows that the panel saves after the application's handler.
  app.onRelease = [&] { atAppHandler = saves(); };
  runner->mousePress(700, 500);
  runner->frame(3);
  runner->mouseDrag(720, 510);
  runner->frame();
  EXPECT_EQ(saves(), 1) << "presses and drags do not save";
  runner->mouseRelease(720, 510);
  EXPECT_EQ(atAppHandler, 1);
  EXPECT_EQ(saves(), 2);

  runner->keyPress('z');
  // Hiding saves too, so 3 is the new baseline for the release that must not add to it.
  ASSERT_EQ(saves(), 3);
  runner->mousePress(700, 500);
  runner->frame(3);
  runner->mouseRelease(700, 500);
  runner->frame();
  EXPECT_EQ(app.releases, 2) << "the application still gets the release";
  EXPECT_EQ(saves(), 3) << "hidden: no save";
}

TEST_F(PanelRun, AutoSaveSwitchedOffAndOnByClicks) {
  CaptureOutput capture;
  start();
  ASSERT_EQ(saves(), 1);
  // The toggle flips at the press, so by the time the release arrives auto save is off and the
  // count stays at 1. Further down the same order works the other way, and the release saves.
  click("Auto Save");
  EXPECT_FALSE(gui.getAutoSave());
  EXPECT_EQ(saves(), 1) << "the release of the click that switched it off";
  runner->frame();
  runner->mousePress(700, 500);
  runner->mouseRelease(700, 500);
  runner->keyPress('z');
  runner->keyPress('z');
  runner->frame(2);
  EXPECT_EQ(saves(), 1) << "no release and no show or hide saves now";

  Point button = in("Save Settings");
  runner->mousePress(button.x, button.y);
  EXPECT_EQ(saves(), 1) << "the request waits for the panel's update";
  runner->frame();
  EXPECT_EQ(saves(), 2);
  runner->frame(3);
  runner->mouseRelease(button.x, button.y);
  runner->frame(2);
  EXPECT_EQ(saves(), 2) << "one save per press";

  // Unlike the press above, this one is let go before a frame has run, which withdraws the
  // request.
  runner->mousePress(button.x, button.y);
  runner->mouseRelease(button.x, button.y);
  runner->frame(2);
  EXPECT_EQ(saves(), 2) << "released over the button before the update: no save";

  click("Auto Save");
  EXPECT_TRUE(gui.getAutoSave());
  EXPECT_EQ(saves(), 3) << "switching it on, the same click's release saves";
  // One line for each of the two presses on the save button; the clicks on the toggle print
  // nothing.
  EXPECT_EQ(splitLines(capture.out()), (std::vector<std::string>{" is down 1", " is down 1"}));
  EXPECT_EQ(gui.getCurrentPage(), 1);
}

TEST_F(PanelRun, EnterSwitchesAutoSaveOnlyWithThePointerOnTheToggleWhileShown) {
  start();
  Point toggle = in("Auto Save");
  runner->mouseMove(toggle.x, toggle.y);
  runner->keyPress(OF_KEY_RETURN);
  EXPECT_FALSE(gui.getAutoSave());
  runner->keyPress(OF_KEY_RETURN);
  EXPECT_TRUE(gui.getAutoSave());
  EXPECT_EQ(saves(), 1) << "Enter has no release to save at";

  runner->mouseMove(700, 500);
  runner->keyPress(OF_KEY_RETURN);
  EXPECT_TRUE(gui.getAutoSave());

  // The pointer goes back onto the toggle first, so being hidden is the only reason left for Enter
  // to do nothing.
  runner->mouseMove(toggle.x, toggle.y);
  runner->keyPress('z');
  runner->keyPress(OF_KEY_RETURN);
  EXPECT_TRUE(gui.getAutoSave()) << "hidden, the panel ignores keys";
  EXPECT_EQ(app.keys, (std::vector<int>{OF_KEY_RETURN, OF_KEY_RETURN, OF_KEY_RETURN, 'z', OF_KEY_RETURN}));
}

TEST_F(PanelRun, ArrowKeysOverASliderNudgeItByAThousandthOfItsRange) {
  start();
  // The last three cases check the ends of the range: 1 + 0.001 stays 1, 0 - 0.001 stays 0, and
  // 0.0005 - 0.001 = -0.0005 is raised to 0.
  struct Case {
    int key;
    float from, to;
  } cases[] = {
      {OF_KEY_UP, 0.5f, 0.501f}, {OF_KEY_RIGHT, 0.5f, 0.501f}, {OF_KEY_DOWN, 0.5f, 0.499f}, {OF_KEY_LEFT, 0.5f, 0.499f},
      {OF_KEY_UP, 1.f, 1.f},     {OF_KEY_DOWN, 0.f, 0.f},      {OF_KEY_DOWN, 0.0005f, 0.f},
  };
  Point slider = in("brightness");
  for (const Case& c : cases) {
    app.brightness = c.from;
    // Lets the slider adopt the float just assigned; the nudge starts from the slider's value.
    runner->frame();
    runner->mouseMove(slider.x, slider.y);
    runner->keyPress(c.key);
    EXPECT_EQ(app.keys.back(), c.key);
    EXPECT_FLOAT_EQ(app.brightnessAtKey, c.from) << "the application's handler runs first";
    EXPECT_FLOAT_EQ(app.brightness, c.from) << "the float follows at the panel's update";
    runner->frame();
    EXPECT_NEAR(app.brightness, c.to, 1e-6) << c.key << " from " << c.from;
    EXPECT_FLOAT_EQ(app.contrast, 0.6f);
  }

  app.brightness = 0.5f;
  runner->frame();
  runner->mouseMove(700, 500);
  runner->keyPress(OF_KEY_UP);
  runner->frame();
  EXPECT_FLOAT_EQ(app.brightness, 0.5f) << "not over the slider";
  runner->mouseMove(slider.x, slider.y);
  runner->keyPress('z');
  runner->keyPress(OF_KEY_UP);
  runner->frame();
  EXPECT_FLOAT_EQ(app.brightness, 0.5f) << "hidden";
}

TEST_F(PanelRun, TheTitleButtonReportsItsPressAndStaysOnTheOnlyPage) {
  CaptureOutput capture;
  start();
  Point title = in("title");
  runner->mousePress(title.x, title.y);
  EXPECT_EQ(splitLines(capture.takeOut()), std::vector<std::string>{" is down 1"});
  runner->frame();
  runner->mouseRelease(title.x, title.y);
  runner->frame();
  EXPECT_EQ(gui.getCurrentPage(), 1);
  EXPECT_EQ(gui.getTitle(), "1: SETTINGS");
  float x, y, w, h;
  EXPECT_TRUE(gui.getControlRect("brightness", x, y, w, h)) << "page 1's sliders are still the ones shown";
}

TEST_F(PanelRun, PressAndDragSetTheSliderFromThePointer) {
  start();
  float x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(gui.getControlRect("brightness", x, y, w, h));
  // The change in value for one pixel of travel, as the range of 1 is spread over w pixels: 0.005
  // for a width of 200. Pointer positions are cut to whole pixels, so a value may be off by that
  // much.
  const float pixel = 1.f / w;
  int row = static_cast<int>(y + h / 2);

  runner->mousePress(static_cast<int>(x + w * 0.25f), row);
  EXPECT_FLOAT_EQ(app.brightness, 0.3f);
  runner->frame();
  EXPECT_FLOAT_EQ(app.brightnessAtUpdate, 0.3f) << "the application's update runs before the panel's";
  EXPECT_NEAR(app.brightness, 0.25f, pixel);

  // Positions beyond either end clamp to 1 or 0. In the last step the pointer is 300 pixels below
  // the row and still sets 0.6, since a held slider follows x alone.
  struct Step {
    float fx;
    int dy;
    float expected;
  } steps[] = {
      {0.75f, 0, 0.75f},
      {1.5f, 0, 1.f},
      {-0.5f, 0, 0.f},
      {0.6f, 300, 0.6f},
  };
  for (const Step& s : steps) {
    runner->mouseDrag(static_cast<int>(x + w * s.fx), row + s.dy);
    runner->frame();
    EXPECT_NEAR(app.brightness, s.expected, pixel) << s.fx << " " << s.dy << ": a drag after a press on it";
  }
  runner->mouseRelease(static_cast<int>(x + w * 0.6f), row + 300);
  runner->mouseDrag(static_cast<int>(x + w * 0.1f), row + 300);
  runner->frame();
  EXPECT_NEAR(app.brightness, 0.6f, pixel) << "after the release a drag outside does nothing";

  runner->mousePress(700, 500);
  Point contrast = in("contrast", 0.9f);
  runner->mouseDrag(contrast.x, contrast.y);
  runner->frame();
  EXPECT_NEAR(app.contrast, 0.9f, pixel) << "a drag inside counts wherever the press was";
  runner->mouseRelease(contrast.x, contrast.y);
  runner->frame();
  EXPECT_EQ(savedBrightness(), "0.600000");
}

// Hidden, the panel hears no release; hiding it lets go of the slider, so a
// drag after it is shown again (arranging a cell, a recording) moves nothing.
TEST_F(PanelRun, ASliderHiddenWhilePressedIsLetGo) {
  start();
  Point press = in("brightness", 0.73f);
  runner->mousePress(press.x, press.y);
  runner->frame();
  const float pressed = app.brightness;
  ASSERT_NEAR(pressed, 0.73f, 0.01f);
  runner->keyPress('z');
  runner->mouseRelease(press.x, press.y);
  runner->keyPress('z');
  ASSERT_TRUE(gui.isVisible());
  runner->frame();

  runner->mousePress(700, 500);
  // These positions lie well below the slider. One that was still held would follow x regardless
  // of the row and jump with every drag, so an unchanged value shows that hiding released it.
  for (int px : {650, 300, 100, 30, 900}) {
    runner->mouseDrag(px, 500);
    runner->frame();
    EXPECT_FLOAT_EQ(app.brightness, pressed) << "a drag to " << px << " outside the slider";
  }
  runner->mouseRelease(900, 500);
  runner->frame();
  EXPECT_FLOAT_EQ(app.brightness, pressed);
  EXPECT_NEAR(std::stod(savedBrightness()), pressed, 1e-6) << "the release saved the value the press set";
}

TEST_F(PanelRun, DrawingShowsThePanelAtTheTopLeftAndHandsTheStyleBack) {
  start();
  runner->frame();
  auto pixels = runner->readPixels();
  // Gives the first of a pixel's three bytes in a frame 1280 pixels wide. It captures pixels by
  // reference, so after the second readPixels() it looks at the new frame.
  auto at = [&](int px, int py) { return pixels[(static_cast<size_t>(py) * 1280 + static_cast<size_t>(px)) * 3]; };
  float x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(gui.getControlRect("title", x, y, w, h));
  int dark = 0, light = 0;
  for (int py = static_cast<int>(y); py < static_cast<int>(y + h); ++py)
    for (int px = static_cast<int>(x); px < static_cast<int>(x + w); ++px) {
      if (at(px, py) < 100) dark++;
      if (at(px, py) > 200) light++;
    }
  EXPECT_GT(dark, static_cast<int>(w * h) / 2) << "the button's box";
  EXPECT_GT(light, 20) << "its text";

  const Style& b = app.before;
  const Style& a = app.after;
  EXPECT_EQ(a.color.r, b.color.r);
  EXPECT_EQ(a.color.g, b.color.g);
  EXPECT_EQ(a.color.b, b.color.b);
  EXPECT_EQ(a.color.a, b.color.a);
  EXPECT_EQ(a.fill, b.fill);
  EXPECT_EQ(a.lineWidth, b.lineWidth);
  EXPECT_EQ(a.blend, b.blend);
  EXPECT_EQ(a.texture, b.texture);
  EXPECT_EQ(a.blendSrc, b.blendSrc);
  EXPECT_EQ(a.blendDst, b.blendDst);
  // The comparison above used the framework's record of the colour; this asks GL itself, which
  // could differ if the panel had changed it directly.
  GLfloat glColor[4];
  glGetFloatv(GL_CURRENT_COLOR, glColor);
  EXPECT_NEAR(glColor[0] * 255, 12, 0.5) << "GL's own colour is the application's again";

  runner->keyPress('z');
  runner->frame();
  pixels = runner->readPixels();
  // The background is white, so any lower value is something drawn. ASSERT stops at the first such
  // pixel instead of reporting up to 60,000.
  for (int py = 0; py < 200; ++py)
    for (int px = 0; px < 300; ++px) ASSERT_EQ(at(px, py), 255) << "hidden, nothing is drawn at " << px << "," << py;
}

}  // namespace
