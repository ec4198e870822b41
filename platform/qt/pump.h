// Running the event loop from inside a long operation.
//
// A scan pumps once per directory so that Abort, Cancel and Close can act;
// the duplicates search lets input into its own window only; Find peeks once per directory for a
// key press and must not let any user input act while it runs. User-interface thread only.
#pragma once

class QWidget;

namespace ravlin {

// Runs the pending events. Returns false once the application has been
// asked to quit, so a long operation stops.
bool PumpMessages();
bool QuitRequested();
// Asks long operations to stop as a quit request would (the program is being
// ended). ResetQuitRequest forgets the request (for tests).
void RequestQuit();
void ResetQuitRequest();

// Runs the pending events with user input reaching only the widgets of
// window (a long operation's own window, whose Stop button must answer):
// input meant for any other window or shortcut is swallowed. Returns false
// once the application has been asked to quit.
bool PumpMessagesFor(const QWidget& window);

// Runs the pending events with every user input event (keys, mouse, wheel,
// touch, shortcuts) swallowed. Returns true when a key was pressed among
// them; that key and every other input is discarded.
bool PumpWithoutInput();

}  // namespace ravlin
