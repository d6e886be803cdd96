#pragma once
// The descriptors the server may open: it takes all it may (the soft limit rises to the hard
// one), and a client count that cannot fit in them is refused before anything listens.

// Throws std::runtime_error with the reason, naming "-c", when maxClients clients cannot be served
// within the limit.
void fitDescriptorLimit(int maxClients);
