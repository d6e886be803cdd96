#pragma once
// Fills the corners a geometric correction leaves uncovered ("ears") from their covered
// neighbourhood, with a correction program prepared once per row table.
#include <cstdint>

#include "image/DefectsProg.h"
#include "image/GeoParams.h"
#include "image/Img8Bit.h"

class GeoCorrEarFill {
 public:
  struct Ear {
    int32_t x = 0;  // uncovered pixels from the corner along the first or last row
    int32_t y = 0;  // ... along the first or last column
  };

  GeoCorrEarFill(const GeoParams_Table_Double& table, bool markLastColumn, bool skipProgram);

  int32_t Init(const GeoParams_Table_Double& table, bool markLastColumn, bool skipProgram);
  // Runs the program with the position of the object area in the image.
  int32_t Apply(Img8Bit& image, POINT offset) const;

  bool IsValid() const { return valid_ != 0; }
  const DefectsProg::MicroProg& GetProgram() const { return program_; }

  Ear m_earTL;
  Ear m_earTR;
  Ear m_earBL;
  Ear m_earBR;

 private:
  int32_t valid_ = 0;
  DefectsProg::MicroProg program_;
};
