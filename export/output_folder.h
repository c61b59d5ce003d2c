#pragma once

#include <filesystem>

// The folder a save writes into: `output` in the program's folder when the program does not live
// in a system folder (see is_system_folder) and that folder can be made and written, as when the
// program runs from its build folder or from ~/.local/bin; otherwise `Zelvoro` in the user's
// pictures folder. An installed program saves there whoever runs it, root included, so that
// nothing is left among the system's files that removing the package would leave behind. The
// folder chosen is made, with any missing parents.
//
// Throws std::runtime_error, with the file system's words and the folder's path, when no folder
// can be made and written; the error names the pictures folder's, or the program folder's when
// there is no pictures folder to fall back on.
std::filesystem::path prepare_output_folder(const std::filesystem::path& program_folder,
                                            const std::filesystem::path& pictures_folder);

// Whether the folder, with its links followed, lies under one that the system's packages own:
// /usr (/usr/local too), /opt, /bin, /sbin, /lib*, /snap, /app (Flatpak) or /nix.
bool is_system_folder(const std::filesystem::path& folder);

// The user's pictures folder as the desktop names it (XDG_PICTURES_DIR, else ~/Pictures); empty
// when there is no home folder.
std::filesystem::path user_pictures_folder();
