// The verification record through the text archive, and what a short archive leaves behind.
#include <gtest/gtest.h>

#include "foundation/Archive_StringMapRandomAccess.h"
#include "processing/ParameterVerificationDetails.h"
#include "scanner/StatusCode.h"

namespace {

using ORVA::ParameterVerificationDetails;

// The keys are spelled out here so that a change to the stored format fails the test. Pixel keys
// carry an eight-digit index counted from zero, so the second pixel ends in 1.
TEST(VerificationDetails, RoundTripUsesTheFixedKeys) {
  ParameterVerificationDetails details;
  details.SetErrorCode(-660);
  details.AddInvalidPixel(1.5, 2.0);
  details.AddInvalidPixel(-3.0, 4.25);
  Archive_StringMapRandomAccess archive;
  ASSERT_EQ(0, details.Write(archive));
  std::string text;
  EXPECT_EQ(0, archive.GetString("ErrorCode", text));
  EXPECT_EQ("-660", text);
  EXPECT_EQ(0, archive.GetString("numInvalidPixel", text));
  EXPECT_EQ("2", text);
  EXPECT_EQ(0, archive.GetString("PixelX_00000001", text));
  EXPECT_EQ(0, archive.GetString("PixelY_00000001", text));

  ParameterVerificationDetails read;
  read.AddInvalidPixel(9, 9);  // reading empties the record first
  ASSERT_EQ(0, read.Read(archive));
  EXPECT_EQ(-660, read.GetErrorCode());
  ASSERT_EQ(2u, read.GetInvalidPixels().size());
  // The second pixel is checked because it shows that order, sign and fraction survive the text
  // form.
  EXPECT_EQ(-3.0, read.GetInvalidPixels()[1].x);
  EXPECT_EQ(4.25, read.GetInvalidPixels()[1].y);
}

TEST(VerificationDetails, MissingLastYEndsTheReadKeepingThePixelsBefore) {
  Archive_StringMapRandomAccess archive;
  archive.SetString("ErrorCode", "0");
  // Announces two pixels, but the archive holds only the X of the second. Reading reports the
  // error, drops that half pixel and keeps the complete one, so a failed Read does not leave an
  // empty record.
  archive.SetString("numInvalidPixel", "2");
  archive.SetString("PixelX_00000000", "1");
  archive.SetString("PixelY_00000000", "2");
  archive.SetString("PixelX_00000001", "3");
  ParameterVerificationDetails read;
  EXPECT_EQ(ORVA::ERR_DEVICE_READ_PARAM, read.Read(archive));
  EXPECT_EQ(1u, read.GetInvalidPixels().size());
}

TEST(VerificationDetails, ResetEmptiesTheRecord) {
  ParameterVerificationDetails details;
  // Both parts are filled first, so a Reset that clears only one of them fails.
  details.SetErrorCode(-3);
  details.AddInvalidPixel(1, 1);
  details.Reset();
  EXPECT_EQ(0, details.GetErrorCode());
  EXPECT_TRUE(details.GetInvalidPixels().empty());
}

}  // namespace
