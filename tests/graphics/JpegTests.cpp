/*
 * Checks how JPEG and PNG data become images, and that data too large, cut off or malformed gives
 * no image. Sound files are encoded in memory first, and small helpers then rewrite their header
 * sizes, cut them or repeat their scans. The limit tests compare two answers for the same bytes:
 * the size the header declares and whether the picture decodes. The last test asks for a decode
 * with fewer pixels that keeps its size in points.
 */
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageDecoding.h"
#include "platform/graphics/UIImage.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include <cairo.h>
#include <jpeglib.h>
#include <zlib.h>

namespace daymark {
namespace {

// A width x height JPEG: the left half red, the right half blue.
Bytes encodeJpeg(int width, int height, bool progressive = false)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error handler is set before the compressor is created, since creating it can already
    // report an error.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates the buffer and may replace it as it grows. The pointer and size are
    // final only after jpeg_finish_compress, and the caller then has to free the buffer.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // One row of RGB triples serves for every line, as the picture does not change from top to
    // bottom.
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
    // Both samples lie well away from the middle, x = 16, where the compression blends red and
    // blue.
    auto left = image->colorAtPixel(4, 8);
    auto right = image->colorAtPixel(28, 8);
    EXPECT_GT(left.red, 0.9);
    EXPECT_LT(left.blue, 0.1);
    EXPECT_GT(right.blue, 0.9);
    EXPECT_EQ(left.alpha, 1);
    // Drawn, not only decoded: cairo must know the pixels were written.
    cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 16);
    cairo_t* cr = cairo_create(canvas);
    cairo_set_source_surface(cr, image->surface(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(canvas);
    // The start of row 8. An ARGB32 pixel is one 32-bit word with alpha in its top byte and red in
    // the next, hence the shifts by 24 and 16.
    const auto* drawn = reinterpret_cast<const std::uint32_t*>(
        cairo_image_surface_get_data(canvas) + 8 * cairo_image_surface_get_stride(canvas));
    EXPECT_EQ(drawn[4] >> 24, 0xffu) << "the picture draws opaque";
    EXPECT_GT((drawn[4] >> 16) & 0xff, 0xe0u) << "and red on its left";
    cairo_surface_destroy(canvas);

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

    // 20 bytes end inside the header, before any size is declared.
    Bytes damaged(jpeg.begin(), jpeg.begin() + 20);
    EXPECT_FALSE(UIImage::imageWithData(damaged));
}

// A width x height PNG, all green.
Bytes encodePng(int width, int height)
{
    // Opaque and at scale 1, so points and pixels are the same.
    UIGraphicsBeginImageContextWithOptions(CGSize { CGFloat(width), CGFloat(height) }, true, 1);
    UIGraphicsGetCurrentContext()->setRGBFillColor(0, 1, 0, 1);
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, width, height));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return UIImagePNGRepresentation(image);
}

// Overwrites bytes in place, highest first: 48 in two bytes is 00 30. The data must already reach
// at + bytes.
void putBigEndian(Bytes& data, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        data[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// The PNG with another size in its header, its checksum made right again:
// a file a server could send, not a damaged one.
Bytes withPngSize(Bytes png, std::uint32_t width, std::uint32_t height)
{
    // A PNG starts with 8 signature bytes, then the header chunk: its length, its type at 12, the
    // width at 16 and the height at 20. The checksum at 29 covers the 17 bytes from the type on.
    // Left unchanged, it would have the file refused as damaged before its size mattered.
    putBigEndian(png, 16, width, 4);
    putBigEndian(png, 20, height, 4);
    putBigEndian(png, 29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)), 4);
    return png;
}

// The JPEG with another size in its frame header.
Bytes withJpegSize(Bytes jpeg, std::uint16_t width, std::uint16_t height)
{
    // Looks for the marker of a baseline (C0) or progressive (C2) frame, starting after the two
    // bytes that open the file. Behind the marker come two length bytes and one for the precision,
    // so the height stands at 5 and the width at 7.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
            putBigEndian(jpeg, i + 5, height, 2);
            putBigEndian(jpeg, i + 7, width, 2);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

Bytes prefix(const Bytes& data, std::size_t size) { return Bytes(data.begin(), data.begin() + std::ptrdiff_t(size)); }

// The JPEG cut in the middle of its compressed data, its header whole.
Bytes cutInsideScan(const Bytes& jpeg)
{
    // FF DA starts a scan. Half of what follows it is kept, so the header and part of the picture
    // data remain.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda)
            return prefix(jpeg, i + (jpeg.size() - i) / 2);
    }
    ADD_FAILURE() << "no scan";
    return jpeg;
}

// The JPEG with its last scan (its header and data, up to the end marker)
// repeated: a file of many scans, each a pass over the whole picture.
Bytes withRepeatedLastScan(const Bytes& jpeg, int times)
{
    std::size_t last = 0;
    // Runs to the end without stopping, so that the last of the scans is the one remembered.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda)
            last = i;
    }
    std::size_t end = jpeg.size() - 2; // the end marker
    Bytes out(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(end));
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(last), jpeg.begin() + std::ptrdiff_t(end));
    // The copies were added without the end marker, which is put back once after them.
    out.insert(out.end(), { 0xff, 0xd9 });
    return out;
}

// Makes cut data end like a complete file, so a missing end marker cannot be what gives the damage
// away.
Bytes withEndMarker(Bytes data)
{
    data.insert(data.end(), { 0xff, 0xd9 });
    return data;
}

class ImageLimits : public test::WorldTest { };

TEST_F(ImageLimits, HugeOrTruncatedPicturesAreMissingPicturesNeverAnAbort)
{
    const Bytes jpeg = encodeJpeg(64, 48);
    const Bytes png = encodePng(64, 48);
    struct Case {
        const char* name;
        Bytes data;
        std::optional<ImageSize> declared;
        bool decodes;
    };
    // The declared size is what the header says, even where it is too large to decode: 40000 x
    // 40000 would need 6.4 GB at four bytes a pixel. It is missing when the header is cut off or a
    // side is invalid; PNG allows sides from 1 to 0x7fffffff. The two cases with added scans show
    // that a limit lies between 50 and 200 of them.
    const std::vector<Case> cases {
        { "a sound JPEG", jpeg, ImageSize { 64, 48 }, true },
        { "a sound PNG", png, ImageSize { 64, 48 }, true },
        // 631 bytes that would ask for 16 GB.
        { "a JPEG declaring 65500 x 65500", withJpegSize(jpeg, 65500, 65500), ImageSize { 65500, 65500 }, false },
        { "a PNG declaring 40000 x 40000", withPngSize(png, 40000, 40000), ImageSize { 40000, 40000 }, false },
        { "one pixel row over the limit", withPngSize(png, 4096, 4097), ImageSize { 4096, 4097 }, false },
        { "a PNG declaring a side beyond the format", withPngSize(png, 0x80000000u, 1), std::nullopt, false },
        { "a PNG declaring a zero side", withPngSize(png, 0, 48), std::nullopt, false },
        { "a JPEG cut inside its header", prefix(jpeg, 20), std::nullopt, false },
        { "a JPEG cut after its header", cutInsideScan(encodeJpeg(640, 480)), ImageSize { 640, 480 }, false },
        { "a JPEG cut inside its data, an end marker after it", withEndMarker(cutInsideScan(encodeJpeg(640, 480))),
            ImageSize { 640, 480 }, false },
        { "a progressive JPEG", encodeJpeg(64, 48, true), ImageSize { 64, 48 }, true },
        { "a progressive JPEG with 50 scans more", withRepeatedLastScan(encodeJpeg(64, 48, true), 50),
            ImageSize { 64, 48 }, true },
        { "a progressive JPEG with 200 scans more", withRepeatedLastScan(encodeJpeg(64, 48, true), 200),
            ImageSize { 64, 48 }, false },
        { "a PNG cut inside its header", prefix(png, 20), std::nullopt, false },
        { "a PNG cut after its header", prefix(png, png.size() / 2), ImageSize { 64, 48 }, false },
        { "neither", Bytes { 'G', 'I', 'F', '8', '9', 'a' }, std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto declared = declaredImageSize(c.data);
        EXPECT_EQ(declared.has_value(), c.declared.has_value());
        if (declared && c.declared) {
            EXPECT_EQ(declared->width, c.declared->width);
            EXPECT_EQ(declared->height, c.declared->height);
        }
        auto image = UIImage::imageWithData(c.data);
        // A refused picture is a null image, and the loop simply goes on to the next case.
        EXPECT_EQ(image != nullptr, c.decodes);
        if (image) {
            EXPECT_EQ(image->size(), (CGSize { 64, 48 }));
        }
    }
}

TEST_F(ImageLimits, APictureForASmallViewIsDecodedWithFewerPixelsAndKeepsItsSize)
{
    struct Case {
        const char* name;
        Bytes data;
        int fit;
        int pixelWidth;
        double pointsWide;
    };
    // A fit of 100 brings 400 pixels down to 100. A picture 80 wide is not enlarged, and a fit of
    // 0 leaves the full size.
    const std::vector<Case> cases {
        { "a JPEG", encodeJpeg(400, 200), 100, 100, 200 },
        { "a PNG", encodePng(400, 200), 100, 100, 200 },
        { "a picture already small enough", encodePng(80, 40), 100, 80, 40 },
        { "no fit asked", encodeJpeg(400, 200), 0, 400, 200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = UIImage::imageWithData(c.data, 2, c.fit);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), c.pixelWidth);
        // The size still comes from the file's own pixels, 400 / 2 = 200 points, so a layout does
        // not change with the pixels decoded.
        EXPECT_DOUBLE_EQ(image->size().width, c.pointsWide) << "points as the file says";
    }
}

}
}
