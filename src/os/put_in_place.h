// Putting a set of new files in place, all or none, on either system.
//
// A new file waits in a temporary file beside its target, registered with
// the process's handlers for the end of the process, which remove it; its
// destructor removes it too, unless it has taken the target's name.
//
// Each new file is moved over its target in turn. Before a move, the old
// target of every file but the last gets a second link beside it (or, where
// there was none, nothing stands in for it), so that while the later moves
// fail, the earlier targets can get their old files back: afterwards every
// target holds its new file, or every one its old. Each kept link is
// registered with the process's handlers for the end of the process (a
// terminating signal, the console closing) together with what they must do
// with it: remove it while its new file waits, put it back once its new
// file has moved in, and remove it again once the last file has moved in
// (in the same held step as that move, so that no handler puts an old file
// back beside a set that is complete). Where the file system has no second links (FAT), the
// old file cannot be kept, and putting back leaves the new one.
//
// The system's calls come from `System`, a struct of static functions:
//   Name                      the type of a file's name;
//   Held                      holds the end-of-process handlers while it
//                             lives, so a handler sees a step whole;
//   bool Link(target, aside)  a second link; false with the error in
//                             LastErrorIsTaken() when `aside` is taken;
//   bool LastErrorIsTaken()
//   Name NameBeside(target, attempt)
//   void Remove(name), void MoveOver(from, to)
//   int Register(path, put_back_as), bool Change(slot, path, put_back_as),
//   void Clear(slot)          the handlers' entries (put_back_as may be
//                             null);
//   FileError NoSlot()        the failure when an entry cannot be made.
#ifndef MOLTAR_OS_PUT_IN_PLACE_H_
#define MOLTAR_OS_PUT_IN_PLACE_H_

#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "run/disk.h"
#include "run/error_number.h"

namespace moltar {

// A report's new content in a temporary file beside its target, registered
// with the end-of-process handlers in `slot`; removed by the destructor
// unless placed.
template <typename System>
class NewFileBeside : public NewFile {
 public:
  using Name = typename System::Name;

  NewFileBeside(int slot, Name temporary_name, Name target_name, bool target_exists)
      : temporary(std::move(temporary_name)),
        target(std::move(target_name)),
        target_existed(target_exists),
        slot_(slot) {}
  ~NewFileBeside() override {
    if (slot_ < 0) return;
    typename System::Held held;
    System::Remove(temporary);
    System::Clear(slot_);
  }
  NewFileBeside(const NewFileBeside&) = delete;
  NewFileBeside& operator=(const NewFileBeside&) = delete;

  const Name temporary;
  // The file it replaces: the report's name with every link followed.
  const Name target;
  const bool target_existed;

  // It has taken the target's name (the handlers held): nothing is left to
  // remove.
  void Placed() {
    System::Clear(slot_);
    slot_ = -1;
  }

 private:
  // Its entry with the handlers, -1 once placed.
  int slot_;
};

// An old file's second name while the new files of its set move in.
template <typename System>
class KeptAside {
 public:
  using Name = typename System::Name;

  explicit KeptAside(Name target) : target_(std::move(target)) {}
  ~KeptAside() {
    typename System::Held held;
    System::Clear(slot_);
  }
  KeptAside(const KeptAside&) = delete;
  KeptAside& operator=(const KeptAside&) = delete;

  // Links the old file (when `existed`) to a free name beside it, which the
  // handlers remove until Placed.
  FileError Keep(bool existed) {
    if (!existed) return kNoError;
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
      Name name = System::NameBeside(target_, attempt);
      typename System::Held held;
      if (System::Link(target_, name)) {
        slot_ = System::Register(name.c_str(), nullptr);
        if (slot_ < 0) {
          System::Remove(name);
          return System::NoSlot();
        }
        aside_ = std::move(name);
        return kNoError;
      }
      if (!System::LastErrorIsTaken()) break;
    }
    unkept_ = true;
    return kNoError;
  }

  // The new file took the target's name (the handlers held): from now on a
  // handler puts the old file back, or removes the new one where there was
  // none.
  void Placed() {
    placed_ = true;
    if (unkept_) return;
    if (aside_.empty()) {
      slot_ = System::Register(target_.c_str(), nullptr);
    } else {
      System::Change(slot_, aside_.c_str(), target_.c_str());
    }
  }

  // The last file of the set took its name (the handlers held): every
  // target holds its new file, so a handler only removes the second link
  // and puts nothing back.
  void Completed() {
    if (unkept_ || !placed_) return;
    if (aside_.empty()) {
      System::Clear(slot_);
      slot_ = -1;
    } else {
      System::Change(slot_, aside_.c_str(), nullptr);
    }
  }

  // Every file is in place: the old one goes.
  void Drop() {
    typename System::Held held;
    if (!aside_.empty()) System::Remove(aside_);
    Forget();
  }

  // A later file could not be put in place: the old file takes its name
  // again (or the new one goes).
  void PutBack() {
    typename System::Held held;
    if (placed_ && !unkept_) {
      if (aside_.empty()) {
        System::Remove(target_);
      } else {
        System::MoveOver(aside_, target_);
      }
    } else if (!aside_.empty()) {
      System::Remove(aside_);
    }
    Forget();
  }

 private:
  static constexpr unsigned kAttempts = 100;

  void Forget() {
    System::Clear(slot_);
    slot_ = -1;
    aside_.clear();
    unkept_ = true;
  }

  Name target_;
  // The old file's second name; empty when there was none or it is gone.
  Name aside_;
  int slot_ = -1;
  bool placed_ = false;
  // Nothing to put back: no second link could be made, or it is dealt with.
  bool unkept_ = false;
};

// Puts `files` (each a NewFileBeside<System>) in place in order, all or
// none; *failed is the index of the one that could not be.
// `move_in(file, placed)` moves one over its target and calls `placed()`
// right after the move, with the handlers held from before it.
template <typename System, typename MoveIn>
FileError PutAllInPlace(std::span<NewFile* const> files, size_t* failed, const MoveIn& move_in) {
  using File = NewFileBeside<System>;
  std::vector<std::unique_ptr<KeptAside<System>>> kept;
  FileError error;
  for (size_t i = 0; i < files.size() && !error; ++i) {
    *failed = i;
    File& file = *static_cast<File*>(files[i]);
    // The last file needs no old self kept: nothing follows that could fail.
    std::unique_ptr<KeptAside<System>> aside;
    if (i + 1 < files.size()) {
      aside = std::make_unique<KeptAside<System>>(file.target);
      error = aside->Keep(file.target_existed);
      if (error) break;
    }
    const bool last = i + 1 == files.size();
    error = move_in(file, [&] {
      file.Placed();
      if (aside) aside->Placed();
      if (last) {
        for (const auto& earlier : kept) earlier->Completed();
      }
    });
    if (aside) kept.push_back(std::move(aside));
  }
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (error) {
      (*it)->PutBack();
    } else {
      (*it)->Drop();
    }
  }
  return error;
}

}  // namespace moltar

#endif  // MOLTAR_OS_PUT_IN_PLACE_H_
