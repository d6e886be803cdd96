#pragma once
// The parameter blocks a HALVIK or MOSKEL scanner leaves the factory with: an empty defect-pixel
// program ("DPFS"), the trapezoid model of its sensor ("GCFS") and its image offsets (entry 4 of
// the channel-parameter words), so that its channel initialises outside production mode.
namespace sim {

class ScannerContext;

// Seeds the blocks on the scanner's first plug (kept in its state); later plugs, and every other
// model, leave the stored blocks as they are.
void SeedHalvikFactoryBlocks(ScannerContext& scanner);

}  // namespace sim
