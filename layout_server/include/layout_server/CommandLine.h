#pragma once
// Plavex's command line: "-p <port>" (1024..65535, 9191 unless given), "-b <address>", the
// address to listen on (127.0.0.1 unless given), and "-t <folder>", the only folder local
// templates are served from (required for local templates on an address other than loopback).
#include <cstdint>
#include <string>

constexpr uint16_t kDefaultPort = 9191;
extern const char kDefaultBindAddress[];

// The port, or 0 for an invalid command line.
uint16_t parseCommandLine(int argc, char** argv);
std::string parseBindAddress(int argc, char** argv);
// Empty when not given.
std::string parseTemplateFolder(int argc, char** argv);
// True when something accepts TCP connections at 127.0.0.1:port.
bool isServerListening(uint16_t port);
// The usage text of an invalid command line.
std::string usageText(int argc, char** argv);
