/*
 * Draws a panel of controls, feeds it mouse and key events, and keeps the values on each content
 * page in an XML file. Impl owns the pages and the request flags; the controls hold references to
 * those flags or to the caller's floats. The first addSlider builds the header and page 1, and the
 * listeners added by show() then pass events to the visible controls. A slider's pointer or key
 * input sets only a target, and the next frame update copies it into the caller's float. Header
 * buttons raise flags that the same update acts on, after the sliders, so a requested save writes
 * the values just applied.
 */
#include "ofxSimpleGuiToo.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <vector>

#include "ofAppRunner.h"
#include "ofEvents.h"
#include "ofGraphics.h"
#include "ofUtils.h"
#include "ofxXmlSettings.h"

ofxSimpleGuiToo gui;

namespace {

const float kLeft = 10, kTop = 10, kWidth = 260;
const float kRowHeight = 20, kSliderHeight = 36, kBarHeight = 16, kGap = 2, kPageGap = 10;

// The raster position takes on the current colour when it is set, so the caller has to choose the
// text colour before calling this.
void drawText(const std::string& text, float x, float baseline) {
  // Bitmap fonts need GLUT set up; without it (no window) there is no text.
  if (glutGet(GLUT_INIT_STATE) != 1) return;
  glRasterPos2f(x, baseline);
  for (unsigned char c : text) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, c);
}

// XML element names cannot hold spaces: "Auto Save" becomes "Auto_Save". File names go through the
// same change.
std::string withUnderscores(std::string s) {
  std::replace(s.begin(), s.end(), ' ', '_');
  return s;
}

// Base of everything on the panel. The event hooks do nothing by default, so a control overrides
// just what it reacts to; the rectangle is zero-sized, and hit by nothing, until Impl::layout()
// fills it in.
class ofxSimpleGuiControl {
 public:
  ofxSimpleGuiControl(const std::string& name, const std::string& controlType)
      : name(name), key(withUnderscores(name)), controlType(controlType) {}
  virtual ~ofxSimpleGuiControl() = default;

  virtual float height() const { return kRowHeight; }
  // Left and top edges count as inside, right and bottom do not: with x 10 and w 260, px 10 to 269
  // hit.
  bool hitTest(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }

  virtual void onPress(int px, int py) {}
  virtual void onDrag(int px, int py, bool inside) {}
  virtual void onRelease(bool inside) {}
  virtual void onKeyPressed(int key) {}
  // The panel stops listening (it is hidden): a press it saw is over.
  virtual void letGo() {}
  virtual void update() {}
  virtual void readFromXML(ofxXmlSettings& xml) {}
  virtual std::string valueText() const { return ""; }
  virtual void draw() = 0;

  // controlType, "_" and key together form the control's XML tag, so changing either one leaves
  // the values in existing files unfound. name stays as given and is what getControlRect()
  // compares.
  std::string name, key, controlType;
  float x = 0, y = 0, w = 0, h = 0;
  bool over = false;  // the last pointer move or drag while shown ended inside

 protected:
  void drawBox() const {
    if (over)
      ofSetColor(75, 75, 75, 235);
    else
      ofSetColor(40, 40, 40, 220);
    ofRect(x, y, w, h);
  }
  void drawLabel(const std::string& text, float dx = 6) const {
    ofSetColor(255, 255, 255);
    drawText(text, x + dx, y + kRowHeight - 6);
  }
};

// Its press sets a request of the panel's; a release over it clears it again.
class ofxSimpleGuiButton : public ofxSimpleGuiControl {
 public:
  ofxSimpleGuiButton(const std::string& name, bool& request)
      : ofxSimpleGuiControl(name, "Button"), label(name), request_(request) {}
  void onPress(int, int) override {
    std::cout << " is down " << 1 << std::endl;
    request_ = true;
  }
  void onRelease(bool inside) override {
    if (inside) request_ = false;
  }
  void draw() override {
    drawBox();
    drawLabel(label);
  }
  // The drawn text, separate from name: setPage() rewrites it for the title button, which is still
  // found as "title".
  std::string label;

 private:
  // A flag inside the Impl that also owns this button; Impl::update() reads it on the next frame.
  bool& request_;
};

class ofxSimpleGuiToggle : public ofxSimpleGuiControl {
 public:
  ofxSimpleGuiToggle(const std::string& name, bool& value) : ofxSimpleGuiControl(name, "Toggle"), value_(value) {}
  void onPress(int, int) override { value_ = !value_; }
  // Reached only while the pointer is over the toggle, since Impl::keyPressed() sends keys by
  // hover.
  void onKeyPressed(int key) override {
    if (key == OF_KEY_RETURN) value_ = !value_;
  }
  void draw() override {
    drawBox();
    float box = kRowHeight - 8;
    ofSetColor(value_ ? 60 : 90, value_ ? 200 : 90, value_ ? 110 : 90);
    ofRect(x + 4, y + 4, box, box);
    drawLabel(name, box + 10);
  }

 private:
  bool& value_;
};

// Paints its own background instead of calling drawBox(), so it does not light up under the
// pointer.
class ofxSimpleGuiFPSCounter : public ofxSimpleGuiControl {
 public:
  ofxSimpleGuiFPSCounter() : ofxSimpleGuiControl("FPS", "FPSCounter") {}
  void draw() override {
    char text[32];
    std::snprintf(text, sizeof(text), "FPS: %.1f", static_cast<double>(ofGetFrameRate()));
    ofSetColor(40, 40, 40, 220);
    ofRect(x, y, w, h);
    drawLabel(text);
  }
};

// Edits a float owned by the caller, which must outlive the control. Input goes to target_, and
// update() reconciles it with the float once a frame, so that the application may change the same
// float.
class ofxSimpleGuiSliderFloat : public ofxSimpleGuiControl {
 public:
  ofxSimpleGuiSliderFloat(const std::string& name, float& value, float min, float max)
      : ofxSimpleGuiControl(name, "SliderFloat"),
        value_(value),
        min_(min),
        max_(max),
        target_(value),
        lastSeen_(value) {}

  float height() const override { return kSliderHeight; }

  void onPress(int px, int) override {
    pressed_ = true;
    setFromPointer(px);
  }
  void onDrag(int px, int, bool inside) override {
    // A drag begun on this slider keeps steering it outside its rectangle, and one begun elsewhere
    // takes hold while it passes over.
    if (inside || pressed_) setFromPointer(px);
  }
  void onRelease(bool) override { pressed_ = false; }
  void letGo() override { pressed_ = false; }

  void onKeyPressed(int key) override {
    if (key != OF_KEY_RIGHT && key != OF_KEY_UP && key != OF_KEY_LEFT && key != OF_KEY_DOWN) return;
    // The step is worked out at the first arrow key, as a thousandth of the range: 0 to 10 gives
    // 0.01.
    if (keyboardStep_ == 0) keyboardStep_ = (max_ - min_) * 0.001f;
    bool up = key == OF_KEY_RIGHT || key == OF_KEY_UP;
    // Counts from the float itself, not from target_, so several key presses between two updates
    // move it by one step.
    target_ = clamp(up ? value_ + keyboardStep_ : value_ - keyboardStep_);
  }

  // A change from outside (the application's keys) wins over the slider's own.
  void update() override {
    // Say the float and lastSeen_ are 2 and a drag set target_ to 5: the float becomes 5. Had the
    // application written 3 meanwhile, 3 differs from lastSeen_, so target_ becomes 3 and the
    // drag's 5 is dropped.
    if (value_ == lastSeen_)
      value_ = target_;
    else
      target_ = value_;
    lastSeen_ = value_;
  }

  void readFromXML(ofxXmlSettings& xml) override {
    // A missing value reads as 0 and is then clamped like any other: a range of 2 to 5 gives 2.
    double v = xml.getValue(controlType + "_" + key + ":value", 0.0, 0);
    if (std::isnan(v)) v = 0;
    v = std::min<double>(std::max<double>(v, min_), max_);
    // All three are set together, so the next update() neither sees an outside change nor brings
    // back an older target.
    value_ = target_ = lastSeen_ = static_cast<float>(v);
  }

  std::string valueText() const override {
    char text[32];
    // Writes the float as applied, not a target still waiting for update(), with six decimals:
    // 0.1234567 is stored as 0.123457.
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value_));
    return text;
  }

  void draw() override {
    drawBox();
    float range = max_ - min_;
    float t = range > 0 ? (value_ - min_) / range : 0;
    // Written as a negation so that NaN, which fails every comparison, also ends up as an empty
    // bar.
    if (!(t >= 0)) t = 0;
    if (t > 1) t = 1;
    ofSetColor(90, 90, 90, 235);
    ofRect(x + 2, y + 2, w - 4, kBarHeight);
    ofSetColor(0, 160, 210, 255);
    ofRect(x + 2, y + 2, (w - 4) * t, kBarHeight);
    char text[96];
    std::snprintf(text, sizeof(text), "%s: %.3f", name.c_str(), static_cast<double>(value_));
    ofSetColor(255, 255, 255);
    drawText(text, x + 6, y + h - 5);
  }

 private:
  float clamp(float v) const { return v < min_ ? min_ : v > max_ ? max_ : v; }
  void setFromPointer(int px) {
    // With x 10 and w 260, px 140 gives t = 0.5, hence 5 on a range of 0 to 10. A drag past either
    // end gives t below 0 or above 1, which clamp() brings back to the limit.
    float t = w > 0 ? (static_cast<float>(px) - x) / w : 0;
    target_ = clamp(min_ + t * (max_ - min_));
  }

  float& value_;
  float min_, max_;
  // lastSeen_ is the float as the last update() or load left it; a difference from it is how an
  // outside change is noticed.
  float target_, lastSeen_;
  float keyboardStep_ = 0;
  bool pressed_ = false;
};

struct ofxSimpleGuiPage {
  ofxSimpleGuiPage(const std::string& name, const std::string& xmlFilename) : name(name), xmlFilename(xmlFilename) {}
  std::string name, xmlFilename;
  // Held by pointer, so controls keep their addresses as the vector grows; Impl::title and the
  // lists from visibleControls() rely on that.
  std::vector<std::unique_ptr<ofxSimpleGuiControl>> controls;
  ofxXmlSettings XML;  // as last loaded or saved: the next save's backup
  // The file is there but did not load: the first save backs it up as it
  // is, not the empty document, so what the operator wrote is not lost.
  bool keepFile = false;
};

}  // namespace

// The panel's state and event handling. The listeners capture this object's address, so they must
// be removed before it is destroyed.
struct ofxSimpleGuiToo::Impl {
  // The key under which listeners are registered and removed; the Impl itself is replaced by
  // reset(), the owner is not.
  ofxSimpleGuiToo* owner = nullptr;
  bool configured = false;
  bool shown = false;
  bool autoSave = true;
  bool doSave = false;
  bool doNextPage = false;
  std::vector<std::unique_ptr<ofxSimpleGuiPage>> pages;  // 0 is the header
  int currentPage = 0;
  // Not owned: points into the header page, and is null until setup() has run.
  ofxSimpleGuiButton* title = nullptr;

  // The order matters: setPage() returns early with fewer than two pages and writes the title's
  // label, so the header and page 1 have to exist first.
  void setup() {
    configured = true;
    pages.push_back(std::make_unique<ofxSimpleGuiPage>("Header", ""));
    auto& header = pages[0]->controls;
    auto titleButton = std::make_unique<ofxSimpleGuiButton>("title", doNextPage);
    title = titleButton.get();
    header.push_back(std::move(titleButton));
    header.push_back(std::make_unique<ofxSimpleGuiToggle>("Auto Save", autoSave));
    header.push_back(std::make_unique<ofxSimpleGuiButton>("Save Settings", doSave));
    header.push_back(std::make_unique<ofxSimpleGuiFPSCounter>());
    addPage("");
    autoSave = true;
    setPage(1);
    // Registered once here rather than in addListeners(), so it stays through hide(); keyPressed()
    // checks shown for that reason.
    ofEvents().keyPressed.add(owner, [this](ofKeyEventArgs& a) { keyPressed(a.key); });
  }

  void addPage(const std::string& name) {
    // Only the shown name falls back to "SETTINGS"; the file name is built from the name as given,
    // so "" yields "_settings.xml".
    pages.push_back(
        std::make_unique<ofxSimpleGuiPage>(name.empty() ? "SETTINGS" : name, withUnderscores(name) + "_settings.xml"));
  }

  void setPage(int page) {
    if (pages.size() < 2) return;
    // A number outside the content pages falls back to page 1, so after setup() currentPage never
    // points at the header.
    currentPage = page >= 1 && page < static_cast<int>(pages.size()) ? page : 1;
    title->label = std::to_string(currentPage) + ": " + pages[static_cast<size_t>(currentPage)]->name;
    layout();
  }

  // Stacks the header, then the current page. The four header rows start at 10, 32, 54 and 76, so
  // the first slider lies at 76 + 22 + 10 = 108 and the second at 146. Pages not shown keep their
  // old rectangles until setPage() comes to them.
  void layout() {
    float y = kTop;
    auto place = [&y](ofxSimpleGuiPage& page) {
      for (auto& c : page.controls) {
        c->x = kLeft;
        c->y = y;
        c->w = kWidth;
        c->h = c->height();
        y += c->h + kGap;
      }
    };
    if (pages.empty()) return;
    place(*pages[0]);
    y += kPageGap;
    if (currentPage > 0) place(*pages[static_cast<size_t>(currentPage)]);
  }

  // The header's controls and the current page's, in drawing order.
  std::vector<ofxSimpleGuiControl*> visibleControls() const {
    std::vector<ofxSimpleGuiControl*> out;
    if (pages.empty()) return out;
    for (auto& c : pages[0]->controls) out.push_back(c.get());
    if (currentPage > 0)
      for (auto& c : pages[static_cast<size_t>(currentPage)]->controls) out.push_back(c.get());
    return out;
  }

  void addListeners() {
    auto& e = ofEvents();
    e.update.add(owner, [this](ofEventArgs&) { update(); });
    e.mouseMoved.add(owner, [this](ofMouseEventArgs& a) { mouseMoved(a.x, a.y); });
    e.mousePressed.add(owner, [this](ofMouseEventArgs& a) { mousePressed(a.x, a.y); });
    e.mouseDragged.add(owner, [this](ofMouseEventArgs& a) { mouseDragged(a.x, a.y); });
    e.mouseReleased.add(owner, [this](ofMouseEventArgs& a) { mouseReleased(a.x, a.y); });
    e.keyReleased.add(owner, [](ofKeyEventArgs&) {});
  }

  void removeListeners() {
    auto& e = ofEvents();
    e.update.remove(owner);
    e.mouseMoved.remove(owner);
    e.mousePressed.remove(owner);
    e.mouseDragged.remove(owner);
    e.mouseReleased.remove(owner);
    e.keyReleased.remove(owner);
  }

  void update() {
    // Sliders on other pages are not updated; a float changed meanwhile is taken over as an
    // outside change once its page is current again.
    if (currentPage > 0)
      for (auto& c : pages[static_cast<size_t>(currentPage)]->controls) c->update();
    if (doNextPage) {
      doNextPage = false;
      // After the last page comes page 1 again; with a single content page it stays there.
      setPage(currentPage + 1 < static_cast<int>(pages.size()) ? currentPage + 1 : 1);
    }
    if (doSave) save();
  }

  void mouseMoved(int x, int y) {
    for (auto* c : visibleControls()) c->over = c->hitTest(x, y);
  }
  void mousePressed(int x, int y) {
    for (auto* c : visibleControls())
      if (c->hitTest(x, y)) c->onPress(x, y);
  }
  void mouseDragged(int x, int y) {
    for (auto* c : visibleControls()) {
      c->over = c->hitTest(x, y);
      c->onDrag(x, y, c->over);
    }
  }
  void mouseReleased(int x, int y) {
    // Each visible control hears the release, wherever it happens, so a slider's press ends even
    // when the pointer has left it.
    for (auto* c : visibleControls()) c->onRelease(c->hitTest(x, y));
    // The toggle flips on press, so the click that turns auto-save on already saves at its
    // release, and the one that turns it off does not.
    if (autoSave) save();
  }
  void keyPressed(int key) {
    if (!shown) return;
    for (auto* c : visibleControls())
      if (c->over) c->onKeyPressed(key);
  }

  void load() {
    for (size_t p = 1; p < pages.size(); ++p) {
      ofxSimpleGuiPage& page = *pages[p];
      if (page.xmlFilename.empty()) continue;
      page.keepFile = false;
      if (!page.XML.loadFile(page.xmlFilename)) {
        ofLogError("Error loading xmlFilename: " + page.xmlFilename);
        // Set only when a file is really there; a missing file leaves nothing to back up. Either
        // way the controls keep their present values.
        page.keepFile = ofxXmlSettings::isRegularFile(page.xmlFilename);
        continue;
      }
      // Look-ups in readFromXML() are relative to this level, and the matching popTag() returns
      // the document to its root for the next save.
      page.XML.pushTag("controls");
      for (auto& c : page.controls) c->readFromXML(page.XML);
      page.XML.popTag();
    }
    setPage(1);
  }

  void save() {
    doSave = false;
    for (size_t p = 1; p < pages.size(); ++p) {
      ofxSimpleGuiPage& page = *pages[p];
      // A page with fewer than two controls is never written, neither its file nor its backup.
      if (page.controls.size() < 2 || page.xmlFilename.empty()) continue;
      ofxXmlSettings& xml = page.XML;
      std::string backup = page.xmlFilename + ".bak";
      // Gone or replaced since the load: there is nothing left to keep.
      if (page.keepFile && !ofxXmlSettings::isRegularFile(page.xmlFilename)) page.keepFile = false;
      // Until the unloaded file is safe in the backup it is not replaced.
      bool replace = true;
      if (!page.keepFile)
        xml.saveFile(backup);
      else if (ofxXmlSettings::copyFile(page.xmlFilename, backup))
        page.keepFile = false;
      else
        replace = false;
      // Only after the backup step, because until here xml still holds the previous document that
      // goes into it.
      xml.clear();
      xml.addTag("controls");
      xml.pushTag("controls");
      for (auto& c : page.controls) {
        std::string tag = c->controlType + "_" + c->key;
        // The index picks out the element just added, so controls sharing a type and key each fill
        // their own.
        int which = xml.addTag(tag);
        if (which < 0 || !xml.pushTag(tag, which)) continue;
        xml.addValue("name", c->name);
        xml.addValue("value", c->valueText());
        xml.popTag();
      }
      xml.popTag();
      // When the copy failed, keepFile is still set, so the next save tries the copy again instead
      // of writing this new document as the backup.
      if (replace) xml.saveFile(page.xmlFilename);
    }
  }

  void draw() {
    if (!shown || pages.empty()) return;
    ofPushStyle();
    // Saves the current colour and the enable switches, so the texture, depth and blending changes
    // below do not leak into the caller's drawing.
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    ofEnableAlphaBlending();
    ofFill();
    ofSetLineWidth(1);
    auto controls = visibleControls();
    float bottom = kTop;
    // The backdrop reaches down to the lowest control: with one slider, bottom is 108 + 36 = 144
    // and the rectangle 144 - 10 + 8 = 142 high.
    for (auto* c : controls) bottom = std::max(bottom, c->y + c->h);
    ofSetColor(0, 0, 0, 120);
    ofRect(kLeft - 4, kTop - 4, kWidth + 8, bottom - kTop + 8);
    for (auto* c : controls) c->draw();
    glPopAttrib();
    ofPopStyle();
  }
};

ofxSimpleGuiToo::ofxSimpleGuiToo() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

// The global one outlives the platform's event lists (both are statics, the
// lists made later), so only other instances take their listeners away here.
ofxSimpleGuiToo::~ofxSimpleGuiToo() {
  if (this != &gui && impl_->configured) {
    impl_->removeListeners();
    ofEvents().keyPressed.remove(this);
  }
}

void ofxSimpleGuiToo::addSlider(const std::string& name, float& value, float min, float max) {
  if (!impl_->configured) impl_->setup();
  // After setup() currentPage is at least 1, so a slider never lands in the header.
  auto& page = *impl_->pages[static_cast<size_t>(impl_->currentPage)];
  page.controls.push_back(std::make_unique<ofxSimpleGuiSliderFloat>(name, value, min, max));
  impl_->layout();
}

// Before the first addSlider there are no pages, so loading and saving both do nothing.
void ofxSimpleGuiToo::loadFromXML() { impl_->load(); }
void ofxSimpleGuiToo::saveToXML() { impl_->save(); }

void ofxSimpleGuiToo::show() {
  // Without this a second call would register the listeners again.
  if (impl_->shown) return;
  impl_->shown = true;
  impl_->addListeners();
  if (impl_->autoSave) impl_->save();
}

void ofxSimpleGuiToo::hide() {
  if (!impl_->shown) return;
  impl_->shown = false;
  impl_->removeListeners();
  // Releases are not heard while hidden, so none may be waited for.
  for (auto& page : impl_->pages)
    for (auto& c : page->controls) c->letGo();
  if (impl_->autoSave) impl_->save();
}

void ofxSimpleGuiToo::toggleDraw() {
  if (impl_->shown)
    hide();
  else
    show();
}

bool ofxSimpleGuiToo::isVisible() const { return impl_->shown; }
void ofxSimpleGuiToo::draw() {
  ofFlushDeferredDrawing();
  impl_->draw();
}
bool ofxSimpleGuiToo::getAutoSave() const { return impl_->autoSave; }
int ofxSimpleGuiToo::getCurrentPage() const { return impl_->currentPage; }
std::string ofxSimpleGuiToo::getTitle() const { return impl_->title ? impl_->title->label : ""; }

bool ofxSimpleGuiToo::getControlRect(const std::string& name, float& x, float& y, float& w, float& h) const {
  // Searches only the header and the current page, the header first; when nothing matches, the
  // four outputs are left untouched.
  for (auto* c : impl_->visibleControls()) {
    if (c->name != name) continue;
    x = c->x;
    y = c->y;
    w = c->w;
    h = c->h;
    return true;
  }
  return false;
}

void ofxSimpleGuiToo::reset() {
  // Listeners go before the Impl they point to is replaced. The key-press one is removed
  // separately, as removeListeners() leaves it in place.
  impl_->removeListeners();
  ofEvents().keyPressed.remove(this);
  impl_ = std::make_unique<Impl>();
  impl_->owner = this;
}
