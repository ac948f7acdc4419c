/*
 * Checks the errors that VideoEditor::ExportError can make, using one table of error, kind and
 * text. Each must give the same text directly and after being thrown and caught through its base
 * class.
 */
#include "composition/VideoEditor.h"

#include <gtest/gtest.h>

using namespace korvani;
using Kind = VideoEditor::ExportError::Kind;

TEST(ExportError, EachCaseHasItsDescription)
{
    const struct {
        VideoEditor::ExportError error;
        Kind kind;
        const char* description;
    } cases[] = {
        {VideoEditor::ExportError::exportFailed("the writer stopped"), Kind::exportFailed, "Export failed: the writer stopped"},
        {VideoEditor::ExportError::noSegmentsSelected(), Kind::noSegmentsSelected, "No segments are selected."},
        {VideoEditor::ExportError::noVideoTrack(), Kind::noVideoTrack, "The source video has no video track."},
        {VideoEditor::ExportError::compositionFailed(), Kind::compositionFailed, "Failed to create the composition track."},
        {VideoEditor::ExportError::noContentInserted(), Kind::noContentInserted,
         "None of the selected segments produced valid content."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.description(), c.description);
        // Thrown, it is caught as the program's Error with the same text.
        try {
            throw c.error;
        } catch (const Error& e) {
            EXPECT_EQ(e.description(), c.description);
            // what() returns a C string, so STREQ is needed to compare the characters; EXPECT_EQ
            // would compare two pointers. The description above can use EXPECT_EQ because it isn't
            // a bare pointer.
            EXPECT_STREQ(e.what(), c.description);
        }
    }
}
