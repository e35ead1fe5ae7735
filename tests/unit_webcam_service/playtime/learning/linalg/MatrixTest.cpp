#include "unit_webcam_service/playtime/learning/linalg/Matrix.h"

#include "tests/unit_webcam_service/playtime/learning/StreamFile.h"
#include "tests/support/JPEGBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek {
namespace {

using testing::RecordBuilder;
using testing::StreamFile;

Matrix Make(int inRows, int inColumns, std::initializer_list<double> inValues) {
  Matrix m(inRows, inColumns);
  auto value = inValues.begin();
  for (int i = 0; i < inRows; ++i) {
    for (int j = 0; j < inColumns; ++j) m[i][j] = *value++;
  }
  return m;
}

TEST(MatrixTest, CopiesShareUntilTheFirstWrite) {
  Matrix original = Make(2, 2, {1, 2, 3, 4});
  Matrix copy = original;
  EXPECT_TRUE(copy.SharesBlockWith(original));
  const Matrix& readOnly = copy;
  EXPECT_EQ(readOnly[1][0], 3.0);
  EXPECT_TRUE(copy.SharesBlockWith(original)) << "const access never copies";

  copy[0][1] = 20.0;
  EXPECT_FALSE(copy.SharesBlockWith(original));
  EXPECT_EQ(static_cast<const Matrix&>(original)[0][1], 2.0);
  EXPECT_EQ(static_cast<const Matrix&>(copy)[0][1], 20.0);

  copy = copy;
  original = original;
  Matrix third = original;
  third = original;
  EXPECT_TRUE(third.SharesBlockWith(original));
  EXPECT_EQ(static_cast<const Matrix&>(third)[1][1], 4.0);
}

TEST(MatrixTest, ElementaryOperations) {
  Matrix identity(2, 3);
  identity.Fill(7.0).SetIdentity();
  const Matrix& id = identity;
  EXPECT_EQ(id[0][0], 1.0);
  EXPECT_EQ(id[1][1], 1.0);
  EXPECT_EQ(id[0][2], 0.0);
  EXPECT_EQ(id[1][0], 0.0);

  const Matrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
  const Matrix t = a.Transpose();
  ASSERT_EQ(t.Rows(), 3);
  ASSERT_EQ(t.Columns(), 2);
  EXPECT_EQ(t[2][1], 6.0);
  EXPECT_EQ(t[1][0], 2.0);

  // [1 2 3; 4 5 6] x [1 0; 0 1; 1 1] = [4 5; 10 11]
  const Matrix product = a * Make(3, 2, {1, 0, 0, 1, 1, 1});
  ASSERT_EQ(product.Rows(), 2);
  ASSERT_EQ(product.Columns(), 2);
  EXPECT_EQ(product[0][0], 4.0);
  EXPECT_EQ(product[0][1], 5.0);
  EXPECT_EQ(product[1][0], 10.0);
  EXPECT_EQ(product[1][1], 11.0);
  EXPECT_EQ(a[0][0], 1.0) << "the left operand is unchanged";

  std::vector<double> out;
  a.MultiplyVector({1, -1, 2}, out);
  EXPECT_EQ(out, (std::vector<double>{5, 11}));

  const Matrix empty;
  EXPECT_EQ(empty.Transpose().Rows(), 0);
  EXPECT_EQ(Matrix(empty).Fill(1.0).SetIdentity().Columns(), 0);
}

TEST(MatrixTest, DivisionByOwnElementUsesItsValueBeforeDividing) {
  const Matrix inverse = Make(3, 3, {2, 4, 6, 8, 10, 12, 14, 16, 2});
  const Matrix scaled = inverse / inverse[2][2];
  EXPECT_EQ(scaled[0][0], 1.0);
  EXPECT_EQ(scaled[1][2], 6.0);
  EXPECT_EQ(scaled[2][2], 1.0);
  EXPECT_EQ(inverse[2][2], 2.0);

  Matrix inPlace = Make(1, 3, {4, 8, 2});
  inPlace /= static_cast<const Matrix&>(inPlace)[0][2];
  EXPECT_EQ(static_cast<const Matrix&>(inPlace)[0][0], 2.0);
  EXPECT_EQ(static_cast<const Matrix&>(inPlace)[0][1], 4.0);
}

TEST(MatrixTest, MatdRoundTripAndLayout) {
  const Matrix a = Make(2, 3, {1.5, -2, 3, 4, 5e-300, 6});
  StreamFile file;
  ASSERT_TRUE(a.Write(file.Get()));
  const std::vector<uint8_t> bytes = file.Bytes();
  EXPECT_EQ(bytes, RecordBuilder().Text("MATD").Int(2).Int(3).Reals({1.5, -2, 3, 4, 5e-300, 6}).Get());
  testing::AddFuzzSeed("matd", "two-by-three", bytes);

  Matrix read;
  ASSERT_TRUE(read.Read(file.Get()));
  EXPECT_EQ(file.Position(), static_cast<long>(bytes.size()));
  ASSERT_EQ(read.Rows(), 2);
  ASSERT_EQ(read.Columns(), 3);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(read[i][j], a[i][j]);
  }

  StreamFile emptyFile;
  ASSERT_TRUE(Matrix().Write(emptyFile.Get()));
  EXPECT_EQ(emptyFile.Bytes().size(), 12u);
}

TEST(MatrixTest, MatdReadAcceptsEmptyShapes) {
  for (const auto& [rows, columns] : {std::pair{0, 5}, std::pair{3, 0}, std::pair{0, 0}}) {
    StreamFile file(RecordBuilder().Text("MATD").Int(rows).Int(columns).Get());
    Matrix m = Make(1, 1, {9});
    ASSERT_TRUE(m.Read(file.Get())) << rows << "x" << columns;
    EXPECT_EQ(m.Rows(), rows);
    EXPECT_EQ(m.Columns(), columns);
  }
}

// Each damaged stream fails and leaves the matrix as it was.
TEST(MatrixTest, MatdReadRefusesDamagedStreams) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    long consumed;  // -1: not checked
  } cases[] = {
      {"wrong magic", RecordBuilder().Text("MATX").Int(1).Int(1).Real(1).Get(), 4},
      {"negative rows", RecordBuilder().Text("MATD").Int(-2).Int(1).Get(), -1},
      {"negative columns", RecordBuilder().Text("MATD").Int(2).Int(-1).Get(), -1},
      {"overflowing count", RecordBuilder().Text("MATD").Int(65536).Int(65536).Real(1).Get(), -1},
      {"count beyond the bytes left", RecordBuilder().Text("MATD").Int(1000).Int(1000).Real(1).Get(), -1},
      {"short last row", RecordBuilder().Text("MATD").Int(2).Int(2).Reals({1, 2, 3}).Get(), -1},
      {"short header", RecordBuilder().Text("MATD").Int(2).Get(), -1},
      {"a billion rows without columns", RecordBuilder().Text("MATD").Int(1 << 30).Int(0).Get(), -1},
  };
  for (const Case& c : cases) {
    StreamFile file(c.bytes);
    Matrix m = Make(1, 2, {7, 8});
    EXPECT_FALSE(m.Read(file.Get())) << c.name;
    ASSERT_EQ(m.Rows(), 1) << c.name;
    ASSERT_EQ(m.Columns(), 2) << c.name;
    EXPECT_EQ(m[0][1], 8.0) << c.name;
    if (c.consumed >= 0) {
      EXPECT_EQ(file.Position(), c.consumed) << c.name;
    }
    testing::AddFuzzSeed("matd", std::string("damaged-") + std::to_string(&c - cases), c.bytes);
  }
}

TEST(MatrixTest, WriteReportsAFailedWrite) {
  FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "/dev/full is not available";
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_FALSE(Make(1, 1, {1}).Write(full));
  std::fclose(full);
}

}  // namespace
}  // namespace vek
