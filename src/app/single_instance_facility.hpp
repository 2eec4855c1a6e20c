#pragma once
// The two pieces of the program that talk to the desktop session beside the window: the
// single-instance guard and the notification-area icon.
#include <expected>
#include <string>

#include "app/program_shell.hpp"
#include "app/program_tray.hpp"

namespace corvane {

// The first copy keeps its place and hears later launches; a later copy hands its command line
// and the leave its launcher gave it (`launch`) over and ends here with status 0.
std::expected<void, std::string> set_up_single_instance(ProgramShell& shell,
                                                        const WindowActivation& launch);

// The tray icon with the default icon, its left click and its menu.
void attach_tray(ProgramShell& shell, ProgramTray& tray);

}  // namespace corvane
