// The DVD navigation side of a source that plays a disc: menus, buttons, chapters, subpicture
// streams, bookmarks and the per-disc settings that say how the disc's picture is laid out.
// Operations that act on the disc are posted to the source's command thread and return at once.
#pragma once

#include "vek/ByteBuffer.h"
#include "vek/MBString.h"
#include "vek/MediaPosition.h"

#include <cstdint>
#include <vector>

namespace lumora {

// A saved place on the disc: the navigator's state bytes and where that was.
struct DVDBookmark {
  vek::ByteBuffer mState;
  // Time in the title, frame number, title number (first further int), chapter (second).
  vek::MediaPosition mLocation;
};

// What is kept per disc.
struct DVDSettings {
  uint64_t mDiscId = 0;
  // The picture layout of the disc, 0 to 7.
  int mInputSettings = 0;
  double mSceneDepth = 0.5;
  // Focal point for the packed layouts (input settings other than 1 and 2).
  double mFocalPointPacked = 0.33;
  // Focal point for the interleaved layouts (input settings 1 and 2).
  double mFocalPointInterleaved = 0.5;
  // Element 0 is the resume point, the rest are the user's bookmarks.
  std::vector<DVDBookmark> mBookmarks;
  // Element 0 exists and holds saved state bytes.
  bool mResumeValid = false;
};

struct DVDSubpictureEntry {
  vek::MBString mName;
  int mStream = -1;  // -1: subpictures off
};

class DVDSource {
public:
  virtual ~DVDSource() = default;

  virtual DVDSettings* GetSettings() = 0;
  virtual void SetInputSettings(int inSettings) = 0;
  // Appends a bookmark of the current place; false when its state could not be saved.
  virtual bool AddBookmark() = 0;
  // The user's bookmarks, plus the resume point when it is valid.
  virtual int GetBookmarkCount() = 0;
  // Counted as GetBookmarkCount counts.
  virtual bool RestoreBookmark(int inIndex) = 0;
  virtual bool HasButtons() = 0;
  virtual void SelectUpperButton() = 0;
  virtual void SelectLowerButton() = 0;
  virtual void SelectLeftButton() = 0;
  virtual void SelectRightButton() = 0;
  // x and y from 0 to 1 across the picture.
  virtual void ActivateAtPosition(double inX, double inY) = 0;
  virtual void ActivateButton() = 0;
  virtual void SelectAtPosition(double inX, double inY) = 0;
  virtual void ShowTitleMenu() = 0;
  virtual void ShowRootMenu() = 0;
  virtual void ShowChapterMenu() = 0;
  virtual void ShowSubpictureMenu() = 0;
  virtual void ShowAudioMenu() = 0;
  virtual void ShowAngleMenu() = 0;
  virtual int GetChapterCount() = 0;
  // Counted from 0.
  virtual int GetCurrentChapter() = 0;
  virtual void PlayChapter(int inChapter) = 0;
  // The streams to choose from ("Off" first) and the index of the current entry.
  virtual std::vector<DVDSubpictureEntry> GetSubpictureStreams(int& outCurrent) = 0;
  // A stream of an entry; -1 turns subpictures off.
  virtual void SelectSubpicture(int inStream) = 0;
  virtual vek::MBString GetDirectory() = 0;
};

}  // namespace lumora
