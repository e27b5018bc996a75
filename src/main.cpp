/*
 * Opens a 1280 by 720 window and runs testApp.
 */
#include "ofAppRunner.h"
#include "testApp.h"

int main() {
  ofAppGlutWindow window;
  ofSetupOpenGL(&window, 1280, 720, OF_WINDOW);
  ofRunApp(new testApp);
}
