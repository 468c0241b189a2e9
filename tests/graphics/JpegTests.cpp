#include "platform/graphics/UIImage.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>

namespace daymark {
namespace {

// A width x height JPEG: the left half red, the right half blue.
Bytes encodeJpeg(int width, int height)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        bool left = x < width / 2;
        row[3 * x] = left ? 255 : 0;
        row[3 * x + 1] = 0;
        row[3 * x + 2] = left ? 0 : 255;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

class Jpeg : public test::WorldTest { };

TEST_F(Jpeg, DecodesFromDataAndFilesAndRefusesDamage)
{
    Bytes jpeg = encodeJpeg(32, 16);
    auto image = UIImage::imageWithData(jpeg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (CGSize { 32, 16 }));
    auto left = image->colorAtPixel(4, 8);
    auto right = image->colorAtPixel(28, 8);
    EXPECT_GT(left.red, 0.9);
    EXPECT_LT(left.blue, 0.1);
    EXPECT_GT(right.blue, 0.9);
    EXPECT_EQ(left.alpha, 1);

    // A "@2x" file name gives two pixels per point.
    std::string path = testWorld().home() + "/intro_1@2x.jpg";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    std::fclose(f);
    auto fromFile = UIImage::imageWithContentsOfFile(path);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->scale(), 2);
    EXPECT_EQ(fromFile->size(), (CGSize { 16, 8 }));

    Bytes damaged(jpeg.begin(), jpeg.begin() + 20);
    EXPECT_FALSE(UIImage::imageWithData(damaged));
}

}
}
