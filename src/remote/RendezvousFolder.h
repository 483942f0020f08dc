#pragma once
// The platform's side of the rendezvous (Rendezvous.h): the private folder and its
// files, whether a process lives, what a port name stands for. PosixRendezvousFolder.cpp
// or Win32RendezvousFolder.cpp, picked by the build by name.

#include <string>
#include <vector>

namespace lorvex::remote::rendezvous::folder {

// This process's id.
long currentProcess();
bool processAlive(long pid);
// The file's name for the process `pid`.
std::string fileName(long pid);
// Writes `text` as the file `name` in the folder, made private first where needed; the
// file appears whole or not at all.
bool write(const std::string& name, const std::string& text, std::string* why);
// The texts of the folder's entry files that are our own regular files; none when the
// folder is missing or not private.
std::vector<std::string> readAll();
void remove(const std::string& name);
// A port name in the form two names of one port share.
std::string canonicalPort(const std::string& port);

}  // namespace lorvex::remote::rendezvous::folder
