#pragma once

#include "app/commands/command.h"

// The screenshot commands of the meter's own pages: a picture of part of the
// calling window (with the meter when asked) to the clipboard and, when asked,
// a new PNG file; the folder dialog; the default folder. The folder a file
// goes to is the one picked in our own dialog or the default, never one a page
// names. Plugins have their own command.
namespace ky::app::commands {

// Asynchronous: the capture runs as one job on the worker pool and the reply
// {"clipboard": bool, "file": path or null} comes when it is done; a job that
// never runs answers false and null.
void capture_screenshot(Call& call);
// Asynchronous: the folder picker, modal to the calling window, opening in
// `current`; the chosen folder is stored as dpsMeter.detailsScreenshotFolder,
// announced to every window as "setting-changed" and answered; a cancelled
// picker answers null.
void choose_screenshot_folder(Call& call);
// Synchronous: {folder}: the folder a page kept itself before the program kept
// it, taken only while dpsMeter.detailsScreenshotFolder has no value at all (and
// then announced as "setting-changed"); answers the folder the setting holds
// afterwards, or null.
void adopt_screenshot_folder(Call& call);
// Synchronous: the default folder, or "" when it cannot be found.
void default_screenshot_folder(Call& call);

}
