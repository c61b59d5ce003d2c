#pragma once

#include <filesystem>

// The folder a save writes into: `output` in the program's folder when it can be made there and
// written, as when the program runs from its build folder; otherwise `Zelvoro` in the user's
// pictures folder, since a program installed for every user sits in a folder its users cannot
// write. The folder chosen is made, with any missing parents.
//
// Throws std::runtime_error, with the file system's words and the folder's path, when neither
// folder can be made and written; the error names the pictures folder's, or the program folder's
// when there is no pictures folder to fall back on.
std::filesystem::path prepare_output_folder(const std::filesystem::path& program_folder,
                                            const std::filesystem::path& pictures_folder);

// The user's pictures folder as the desktop names it (XDG_PICTURES_DIR, else ~/Pictures); empty
// when there is no home folder.
std::filesystem::path user_pictures_folder();
