#pragma once
// Plavex's command line: "-p <port>" (1024..65535, 9191 unless given), "-b <address>", the
// numeric IPv4 or IPv6 address to listen on (127.0.0.1 unless given), "-c <count>", the most
// clients served at once, and "-t <folder>", the only folder local templates are served from
// (required for local templates on an address other than loopback). Any argument beginning with
// "-p" is the port switch. Each option takes the argument after it as its value unless that is an
// option itself; an option without its value and any other argument beginning with "-" make the
// command line invalid. Arguments that are neither options nor values are ignored.
#include <cstdint>
#include <string>

constexpr uint16_t kDefaultPort = 9191;
extern const char kDefaultBindAddress[];
// Each client served may hold a page and a reply of up to 37.7 MB while it is written.
constexpr int kDefaultMaxClients = 16;
constexpr int kMaxClientsLimit = 1024;

// The port, or 0 for an invalid command line.
uint16_t parseCommandLine(int argc, char** argv);
std::string parseBindAddress(int argc, char** argv);
// Empty when not given.
std::string parseTemplateFolder(int argc, char** argv);
int parseMaxClients(int argc, char** argv);
// Why the command line is invalid, as one line; empty when it is valid.
std::string commandLineError(int argc, char** argv);
// How long the probe for a server already there waits for its connection.
constexpr int kServerProbeMs = 1000;
// True when something accepts TCP connections at the address and port within kServerProbeMs; a
// wildcard address is probed at the loopback address of its family, an address this host does
// not have is not.
bool isServerListening(uint16_t port, const std::string& bindAddress = kDefaultBindAddress);
// The usage text of an invalid command line.
std::string usageText(int argc, char** argv);
