/*
 * Tests ProjectSave, which writes a project into a temporary file beside a destination picked for
 * saving. finish(true) renames that file over the destination, while finish(false) or destroying
 * the object deletes it instead. begin checks the .velkor extension, then the save scope, then the
 * folder; chunk appends bytes in order; finish closes the session whichever way it ends. SaveSeams
 * lets tests make the folder sync fail, or run code at the moment the temporary file is named. The
 * later groups drive the same calls through CommandDispatcher, from several threads at once, and
 * from several ProjectSave objects in one folder.
 */
#include "project/save_session.h"

#include "commands/command_dispatcher.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velkor::PickedPaths;
using velkor::project::max_chunk_bytes;
using velkor::project::ProjectSave;
using velkor::project::SaveSeams;

// The text a call failed with, or "" when it succeeded.
std::string text_of(const velkor::Result<void>& result) { return result ? std::string() : result.error().text; }

// A real folder per test, removed afterwards.
class SaveSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velkor-save-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so pattern becomes the created folder's name; the
    // ASSERT stops the test if the folder could not be made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  // Admits the full path for saving and returns it; the result of the admission is not checked.
  std::string picked(const std::string& name) {
    const std::string full = path(name);
    scope_.admit_for_save(full);
    return full;
  }

  // Hidden dot files are listed too, so a temporary file left behind shows up. The names are
  // sorted so comparisons do not depend on directory order.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  static void write(const std::string& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
  }

  // The span points into the string's storage, so it is valid only while that string lives; every
  // call here uses it within the same statement.
  static std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }

  fs::path folder_;
  PickedPaths scope_;
  // Declared after scope_ so it is built over a scope that already exists.
  ProjectSave save_{scope_};
};

// Error texts exactly as the save code returns them, compared whole.
const std::string choose = "Choose a VEL-KOR project in the save dialog";
const std::string no_project = "No project is being saved";
const std::string bad_size = "Invalid project chunk size";

TEST_F(SaveSessionTest, BeginChecksExtensionThenScopeThenFolder) {
  // Admitted from the open dialog only, so begin must refuse it with the same text as a path that
  // was never picked.
  scope_.admit_for_read(path("opened.velkor"));
  struct Row {
    std::string path;
    bool pick;
    std::string expected;  // "" when the call succeeds
  };
  // The extension check ignores case. ".velkor" alone is refused as having no name before the
  // extension, while "..velkor" is accepted.
  const std::vector<Row> rows = {
      {path("upper.VELKOR"), true, ""},
      {path("mixed.VelKor"), true, ""},
      {path("..velkor"), true, ""},
      {path("song.velkor.bak"), true, choose},
      {path("song"), true, choose},
      {path(".velkor"), true, choose},
      {path("song.velko"), true, choose},
      {path("song."), true, choose},
      {path("song.velkor") + "/", true, choose},
      {path("not-picked.velkor"), false, choose},
      {path("opened.velkor"), false, choose},  // picked in the open dialog: read-only
      {"relative.velkor", true, choose},
      // Wrong extension wins over the missing folder: checks run in order.
      {path("missing/song.txt"), true, choose},
      {path("missing/song.velkor"), true, "No such file or directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // Rows marked pick are admitted for saving just before begin; the others rely on what was
    // admitted earlier, or on nothing.
    if (row.pick) scope_.admit_for_save(row.path);
    EXPECT_EQ(text_of(save_.begin(row.path)), row.expected);
    // finish(false) succeeds whether or not begin opened a session, so every row starts from a
    // closed session and any temporary file is gone.
    EXPECT_EQ(text_of(save_.finish(false)), "");
  }
  // Nothing is left at all: every temporary file was removed and no destination was created.
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(SaveSessionTest, CommittedFileHoldsTheChunksBackToBackAndReplacesTheOldOne) {
  const std::string destination = picked("take.velkor");
  write(destination, "old content");

  // begin creates only the temporary file; the destination keeps its old content until the rename.
  ASSERT_EQ(text_of(save_.begin(destination)), "");
  EXPECT_EQ(read(destination), "old content");  // never opened before the rename
  for (const char* part : {"A", "BB", "CCC"}) ASSERT_EQ(text_of(save_.chunk(bytes(part))), "");
  EXPECT_EQ(read(destination), "old content");
  ASSERT_EQ(text_of(save_.finish(true)), "");

  // The chunks are joined with no separators or lengths between them: "A" + "BB" + "CCC".
  EXPECT_EQ(read(destination), "ABBCCC");
  EXPECT_EQ(entries(), std::vector<std::string>{"take.velkor"});
  // A committed session is closed, so both finish and chunk now report that nothing is being
  // saved.
  EXPECT_EQ(text_of(save_.finish(true)), no_project);
  EXPECT_EQ(text_of(save_.chunk(bytes("D"))), no_project);
}

TEST_F(SaveSessionTest, TemporaryFileLivesBesideTheDestination) {
  ASSERT_EQ(text_of(save_.begin(picked("take.velkor"))), "");
  // temporary_path is set only while a session is open; the file is in the destination's own
  // folder, where a rename can replace the destination.
  const auto temporary = save_.temporary_path();
  ASSERT_TRUE(temporary);
  EXPECT_EQ(fs::path(*temporary).parent_path(), folder_);
  EXPECT_TRUE(fs::is_regular_file(*temporary));
}

TEST_F(SaveSessionTest, ChunkSizesAndAnOpenSessionSurvivingARefusedChunk) {
  // A chunk sent before any begin is refused with no_project rather than with a size error.
  EXPECT_EQ(text_of(save_.chunk(bytes("x"))), no_project);
  const std::string destination = picked("take.velkor");
  ASSERT_EQ(text_of(save_.begin(destination)), "");

  const std::vector<std::uint8_t> largest(max_chunk_bytes, 7);
  const std::vector<std::uint8_t> too_large(max_chunk_bytes + 1, 7);
  // Sizes from 1 to max_chunk_bytes are accepted. A refused chunk leaves the session open, so the
  // later commit holds exactly the one largest chunk.
  EXPECT_EQ(text_of(save_.chunk({})), bad_size);
  EXPECT_EQ(text_of(save_.chunk(too_large)), bad_size);
  EXPECT_EQ(text_of(save_.chunk(largest)), "");
  ASSERT_EQ(text_of(save_.finish(true)), "");
  EXPECT_EQ(fs::file_size(destination), max_chunk_bytes);
}

TEST_F(SaveSessionTest, FinishWithoutSession) {
  // Discarding with no session is accepted, but committing with no session is an error.
  EXPECT_EQ(text_of(save_.finish(false)), "");
  EXPECT_EQ(text_of(save_.finish(true)), no_project);
}

TEST_F(SaveSessionTest, DiscardDeletesTheTemporaryFileAndLeavesTheDestination) {
  const std::string destination = picked("take.velkor");
  write(destination, "keep me");
  ASSERT_EQ(text_of(save_.begin(destination)), "");
  ASSERT_EQ(text_of(save_.chunk(bytes("new"))), "");
  // Discarding deletes the temporary file with its "new" content and leaves the old destination as
  // it was.
  EXPECT_EQ(text_of(save_.finish(false)), "");
  EXPECT_EQ(read(destination), "keep me");
  EXPECT_EQ(entries(), std::vector<std::string>{"take.velkor"});
  EXPECT_EQ(text_of(save_.finish(true)), no_project);
}

TEST_F(SaveSessionTest, SecondBeginDropsTheFirstSession) {
  const std::string first = picked("first.velkor");
  const std::string second = picked("second.velkor");
  ASSERT_EQ(text_of(save_.begin(first)), "");
  const auto first_temporary = *save_.temporary_path();
  ASSERT_EQ(text_of(save_.chunk(bytes("one"))), "");
  // A successful second begin drops the first session and deletes its temporary file; "one" is
  // lost and first.velkor never appears.
  ASSERT_EQ(text_of(save_.begin(second)), "");
  EXPECT_FALSE(fs::exists(first_temporary));
  ASSERT_EQ(text_of(save_.chunk(bytes("two"))), "");
  ASSERT_EQ(text_of(save_.finish(true)), "");
  EXPECT_EQ(entries(), std::vector<std::string>{"second.velkor"});
  EXPECT_EQ(read(second), "two");
}

TEST_F(SaveSessionTest, RefusedBeginKeepsTheOpenSession) {
  const std::string destination = picked("take.velkor");
  ASSERT_EQ(text_of(save_.begin(destination)), "");
  const auto temporary = *save_.temporary_path();
  // A begin refused by its checks leaves the open session untouched: the same temporary file
  // stays, and chunks keep going into it.
  EXPECT_EQ(text_of(save_.begin(path("other.velkor"))), choose);  // not picked
  EXPECT_EQ(text_of(save_.begin(picked("other.txt"))), choose);
  EXPECT_EQ(save_.temporary_path(), temporary);
  ASSERT_EQ(text_of(save_.chunk(bytes("still open"))), "");
  ASSERT_EQ(text_of(save_.finish(true)), "");
  EXPECT_EQ(read(destination), "still open");
}

TEST_F(SaveSessionTest, FailedTemporaryFileLeavesNoSession) {
  ASSERT_EQ(text_of(save_.begin(picked("take.velkor"))), "");
  const auto old_temporary = *save_.temporary_path();
  // Unlike a refusal by the checks, this begin passes the checks and fails to create its temporary
  // file, which also ends the session that was open before.
  EXPECT_EQ(text_of(save_.begin(picked("gone/take.velkor"))), std::string("No such file or directory"));
  EXPECT_FALSE(fs::exists(old_temporary));
  EXPECT_EQ(text_of(save_.chunk(bytes("x"))), no_project);
}

TEST_F(SaveSessionTest, RenameOntoAFolderFailsAndCleansUp) {
  const std::string destination = picked("folder.velkor");
  fs::create_directory(destination);
  write(destination + "/inside", "untouched");
  ASSERT_EQ(text_of(save_.begin(destination)), "");
  ASSERT_EQ(text_of(save_.chunk(bytes("data"))), "");
  // The rename onto a folder fails with the system's text; the temporary file is removed, the
  // session ends, and the folder's content stays as it was.
  EXPECT_EQ(text_of(save_.finish(true)), "Is a directory");
  EXPECT_EQ(entries(), std::vector<std::string>{"folder.velkor"});
  EXPECT_EQ(read(destination + "/inside"), "untouched");
  EXPECT_EQ(text_of(save_.finish(true)), no_project);
}

TEST_F(SaveSessionTest, FilesGetTheModeTheUmaskGives) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    SCOPED_TRACE(mask);
    const mode_t previous = ::umask(mask);
    const std::string destination = picked("mode.velkor");
    ASSERT_EQ(text_of(save_.begin(destination)), "");
    struct stat info {};
    ASSERT_EQ(::stat(save_.temporary_path()->c_str(), &info), 0);
    // A new file gets 0666 minus the umask bits: with 022 that is 0644, with 077 it is 0600, and
    // with 002 it is 0664. The temporary file and the committed file must both have it.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    ASSERT_EQ(text_of(save_.chunk(bytes("x"))), "");
    ASSERT_EQ(text_of(save_.finish(true)), "");
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    fs::remove(destination);  // a new file each time: an existing one keeps its own mode
    ::umask(previous);
  }
}

// Replacing a file keeps who may read it: a private project stays private, during the save too.
TEST_F(SaveSessionTest, ReplacedFileKeepsItsModeAndOwner) {
  const mode_t previous = ::umask(022);
  const std::string destination = picked("private.velkor");
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0444}, mode_t{0666}}) {
    SCOPED_TRACE(mode);
    write(destination, "old");
    ASSERT_EQ(::chmod(destination.c_str(), mode), 0);
    // Root may give the file away; anyone else keeps what they may (tested as root here).
    ASSERT_EQ(::chown(destination.c_str(), 4321, 4322), 0);
    ASSERT_EQ(text_of(save_.begin(destination)), "");
    struct stat info {};
    ASSERT_EQ(::stat(save_.temporary_path()->c_str(), &info), 0);
    // The temporary file may grant group and others nothing the old mode withholds; with old mode
    // 0600, any 0077 bit on the temporary file fails this check.
    EXPECT_EQ(info.st_mode & 0077 & ~mode, 0u) << "others may read the new content while it is written";
    ASSERT_EQ(text_of(save_.chunk(bytes("new"))), "");
    ASSERT_EQ(text_of(save_.finish(true)), "");
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    // The full 07777 mask is compared, so the committed file must carry exactly the old mode and
    // no special bits.
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
    EXPECT_EQ(read(destination), "new");
  }
  ::umask(previous);
}

// Once the rename has replaced the destination the project is saved, even if the folder's entry
// cannot be made durable: the save says so and the failure goes to the log.
TEST_F(SaveSessionTest, FailedFolderSyncAfterTheRenameStillSaves) {
  std::vector<std::string> logged;
  // Collects every message logged under the "vel-kor" domain into logged until the handler is
  // removed below.
  const auto handler = g_log_set_handler(
      "vel-kor", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK),
      [](const gchar*, GLogLevelFlags, const gchar* message, gpointer into) {
        static_cast<std::vector<std::string>*>(into)->push_back(message);
      },
      &logged);
  SaveSeams seams;
  // The folder sync seam fails with EIO after the rename has already replaced the destination.
  seams.sync_folder = [](int) {
    errno = EIO;
    return -1;
  };
  ProjectSave save(scope_, seams);
  const std::string destination = picked("take.velkor");
  write(destination, "old");
  ASSERT_EQ(text_of(save.begin(destination)), "");
  ASSERT_EQ(text_of(save.chunk(bytes("new"))), "");
  // The commit still reports success because the destination already holds the new content.
  EXPECT_EQ(text_of(save.finish(true)), "");
  g_log_remove_handler("vel-kor", handler);
  EXPECT_EQ(read(destination), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{"take.velkor"});
  // Exactly one log line, naming both the system error text and the destination.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("Input/output error"), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find(destination), std::string::npos) << logged[0];
}

TEST_F(SaveSessionTest, DroppingTheSaveDeletesTheTemporaryFile) {
  const std::string destination = picked("take.velkor");
  {
    // No finish is called; leaving the scope destroys the object, and that alone must delete the
    // temporary file.
    ProjectSave save(scope_);
    ASSERT_EQ(text_of(save.begin(destination)), "");
    ASSERT_EQ(text_of(save.chunk(bytes("x"))), "");
  }
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

// A save killed part-way leaves its temporary file behind; the next save in that folder removes
// such files of ours, but never a running save's, nor anything else that looks similar.
TEST_F(SaveSessionTest, BeginRemovesStaleTemporaryFilesOfOurOwnOnly) {
  // Stale names are ".velkor-save-", then 12 lowercase letters or digits, then ".tmp". Each kept
  // name breaks that form by length, case, a suffix or the missing leading dot.
  const std::vector<std::string> stale = {".velkor-save-abcdefghij12.tmp", ".velkor-save-0123456789zz.tmp"};
  const std::vector<std::string> kept = {".velkor-save-short.tmp", ".velkor-save-ABCDEFGHIJ12.tmp",
                                         ".velkor-save-abcdefghij12.tmp.bak", "velkor-save-abcdefghij12.tmp",
                                         "notes.tmp", "take.velkor"};
  for (const auto& name : stale) write(path(name), "a killed save");
  for (const auto& name : kept) write(path(name), "not ours to remove");
  // A folder and a symlink that match the stale form are kept as well, since clean-up removes only
  // regular files.
  fs::create_directory(path(".velkor-save-folder000000.tmp"));
  fs::create_symlink(path("notes.tmp"), path(".velkor-save-symlink00000.tmp"));
  // This save begins first, so its temporary file matches the stale form but belongs to a live
  // session and must survive the next begin.
  ProjectSave running(scope_);
  ASSERT_EQ(text_of(running.begin(picked("other.velkor"))), "");
  const std::string running_temporary = fs::path(*running.temporary_path()).filename().string();

  ASSERT_EQ(text_of(save_.begin(picked("take.velkor"))), "");
  const std::string own_temporary = fs::path(*save_.temporary_path()).filename().string();

  std::vector<std::string> expected = kept;
  for (const auto& name : {std::string(".velkor-save-folder000000.tmp"), std::string(".velkor-save-symlink00000.tmp"),
                           running_temporary, own_temporary}) {
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(), expected);
  // The running session still writes and commits after another begin swept the folder.
  ASSERT_EQ(text_of(running.chunk(bytes("still running"))), "");
  ASSERT_EQ(text_of(running.finish(true)), "");
  EXPECT_EQ(read(path("other.velkor")), "still running");
}

// A killed save's file holds no lock any more, whichever process made it.
TEST_F(SaveSessionTest, TemporaryFileOfAKilledProcessIsRemovedByTheNextSave) {
  const std::string destination = picked("take.velkor");
  // The child begins, writes one chunk and kills itself, so no finish or destructor runs and its
  // temporary file stays behind.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!save_.begin(destination) || !save_.chunk(bytes("half a project"))) ::_exit(1);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // Only the killed child's temporary file is there, since the destination was never written.
  ASSERT_EQ(entries().size(), 1u);

  ProjectSave next(scope_);
  ASSERT_EQ(text_of(next.begin(destination)), "");
  // The next begin removed the child's file, so only its own temporary file remains.
  EXPECT_EQ(entries(), std::vector<std::string>{fs::path(*next.temporary_path()).filename().string()});
}

// Another instance's save begins in the same folder the moment this save's temporary file gets
// its name; its clean-up of killed saves' files must not take this one.
TEST_F(SaveSessionTest, ANewTemporaryFileIsNeverTakenForAKilledSavesFile) {
  // Runs twice: once with the temporary file made anonymous first and named later, and once with
  // it created under a name directly.
  for (const bool without_anonymous_files : {false, true}) {
    SCOPED_TRACE(without_anonymous_files ? "file system without anonymous files" : "anonymous file, then named");
    ProjectSave other(scope_);
    const std::string other_destination = picked("other.velkor");
    SaveSeams seams;
    seams.without_anonymous_files = without_anonymous_files;
    // Fires when this save's temporary file gets its name and runs the other instance's begin
    // right then, whose clean-up must recognise this file as live.
    seams.temporary_named = [&](const std::string&) { EXPECT_EQ(text_of(other.begin(other_destination)), ""); };
    ProjectSave save(scope_, seams);
    const std::string destination = picked("take.velkor");
    ASSERT_EQ(text_of(save.begin(destination)), "");
    EXPECT_TRUE(save.temporary_path());
    ASSERT_EQ(text_of(save.chunk(bytes("this save"))), "");
    EXPECT_EQ(text_of(save.finish(true)), "");
    EXPECT_EQ(read(destination), "this save");
    ASSERT_EQ(text_of(other.chunk(bytes("the other save"))), "");
    EXPECT_EQ(text_of(other.finish(true)), "");
    EXPECT_EQ(read(other_destination), "the other save");
    // After both commits only the two destinations remain, with no temporary file from either
    // save.
    EXPECT_EQ(entries(), (std::vector<std::string>{"other.velkor", "take.velkor"}));
  }
}

TEST_F(SaveSessionTest, CommitWithoutAnyChunkFailsAndKeepsTheDestination) {
  const std::string destination = picked("take.velkor");
  write(destination, "the user's old project");
  ASSERT_EQ(text_of(save_.begin(destination)), "");
  // Committing with no chunks is refused, the destination keeps its old content, and the session
  // is closed as the next call shows.
  EXPECT_EQ(text_of(save_.finish(true)), velkor::project::empty_project_text);
  EXPECT_EQ(read(destination), "the user's old project");
  EXPECT_EQ(entries(), std::vector<std::string>{"take.velkor"});
  EXPECT_EQ(text_of(save_.finish(true)), no_project);
}

// A file-size limit makes the second chunk's write stop part-way, as a full disk would.
TEST_F(SaveSessionTest, PartialWriteFailsTheSessionAndNeverReplacesTheDestination) {
  const std::string destination = picked("take.velkor");
  write(destination, "the user's old project");
  const std::vector<std::uint8_t> block(max_chunk_bytes, 1);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // All of this runs in a child because setrlimit and the ignored SIGXFSZ must not reach the test
  // process; each exit code from 10 to 17 names the step that went wrong.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // let write() report EFBIG instead of killing the process
    const rlimit limit{max_chunk_bytes + 1000, max_chunk_bytes + 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    if (!save_.begin(destination)) ::_exit(11);
    if (!save_.chunk(block)) ::_exit(12);
    const std::string failed = text_of(save_.chunk(block));  // 1000 bytes fit, the rest does not
    if (failed != "File too large") ::_exit(13);
    // A failed write ends the session's temporary file at once, so no temporary path is left.
    if (save_.temporary_path()) ::_exit(14);
    // Until finish, every call repeats the first failure's text; after that, finish reports
    // no_project.
    if (text_of(save_.chunk(block)) != failed) ::_exit(15);
    if (text_of(save_.finish(true)) != failed) ::_exit(16);
    if (text_of(save_.finish(true)) != no_project) ::_exit(17);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent sees the old destination unchanged and no temporary file left from the failed
  // session.
  EXPECT_EQ(read(destination), "the user's old project");
  EXPECT_EQ(entries(), std::vector<std::string>{"take.velkor"});
}

}  // namespace

// The three commands as the page reaches them through the dispatcher's table.
namespace {

// Runs spawned and posted work at once on the calling thread, so every reply arrives before
// dispatch returns.
class ImmediateRuntime : public velkor::TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { task(); }
  void post_to_main(std::function<void()> work) override { work(); }
};

class NoShell : public velkor::SystemShell {
 public:
  bool open_uri(const std::string&) override { return false; }
};

class ProjectCommandsTest : public SaveSessionTest {
 protected:
  // Maps the reply to "null", "error " followed by its text, or "other"; "no reply" stays if the
  // callback never ran.
  std::string call(std::string_view name, velkor::CommandPayload payload) {
    std::string answer = "no reply";
    dispatcher_.dispatch(name, std::move(payload), [&](velkor::CommandReply reply) {
      using Kind = velkor::CommandReply::Kind;
      answer = reply.kind == Kind::null ? "null" : reply.kind == Kind::error ? "error " + reply.error : "other";
    });
    return answer;
  }

  velkor::AppState app_;
  ImmediateRuntime runtime_;
  NoShell shell_;
  // The commands check app_.picked_paths rather than the fixture's scope_, which is why the first
  // begin below is refused until that scope admits the path.
  velkor::CommandDispatcher dispatcher_{app_, runtime_, [](std::uint32_t, nlohmann::json) {}, shell_};
};

TEST_F(ProjectCommandsTest, SaveThroughTheCommands) {
  const std::string destination = path("take.velkor");
  EXPECT_EQ(call("project_begin", nlohmann::json{{"path", destination}}),
            "error Choose a VEL-KOR project in the save dialog");
  app_.picked_paths.admit_for_save(destination);
  EXPECT_EQ(call("project_begin", nlohmann::json{{"path", destination}}), "null");
  // project_chunk accepts only a binary payload; a JSON array of numbers and an empty object are
  // both refused.
  EXPECT_EQ(call("project_chunk", nlohmann::json::array({1, 2, 3})), "error Expected a binary project chunk");
  EXPECT_EQ(call("project_chunk", nlohmann::json::object()), "error Expected a binary project chunk");
  EXPECT_EQ(call("project_chunk", std::vector<std::uint8_t>{'V', 'E', 'L'}), "null");
  EXPECT_EQ(call("project_chunk", std::vector<std::uint8_t>{}), "error Invalid project chunk size");
  // commit must be a boolean; the number 1 is refused as invalid args before anything is written.
  EXPECT_EQ(call("project_finish", nlohmann::json{{"commit", 1}}).starts_with("error invalid args `commit`"), true);
  EXPECT_EQ(call("project_finish", nlohmann::json{{"commit", true}}), "null");
  EXPECT_EQ(read(destination), "VEL");
  EXPECT_EQ(call("project_finish", nlohmann::json{{"commit", true}}), "error No project is being saved");
  // A discard with no open session is still answered with null.
  EXPECT_EQ(call("project_finish", nlohmann::json{{"commit", false}}), "null");
}

}  // namespace

namespace {

// Chunks sent from several threads at once land one after another, each whole: the session is
// lent to one call at a time even though its writes run unlocked.
TEST_F(SaveSessionTest, ConcurrentChunksEachLandWhole) {
  const std::string destination = picked("take.velkor");
  ASSERT_EQ(text_of(save_.begin(destination)), "");
  constexpr int threads = 4;
  constexpr int chunks_per_thread = 25;
  // Four threads each send 25 chunks of 64 KiB, and every thread fills its chunks with its own
  // letter, 'a' to 'd'.
  const std::size_t chunk_bytes = 64 * 1024;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([&, t] {
      const std::vector<std::uint8_t> block(chunk_bytes, static_cast<std::uint8_t>('a' + t));
      for (int i = 0; i < chunks_per_thread; ++i) EXPECT_EQ(text_of(save_.chunk(block)), "");
    });
  }
  for (auto& writer : writers) writer.join();
  ASSERT_EQ(text_of(save_.finish(true)), "");

  const std::string saved = read(destination);
  // 4 × 25 × 65,536 = 6,553,600 bytes, so no chunk went missing or was written twice.
  ASSERT_EQ(saved.size(), threads * chunks_per_thread * chunk_bytes);
  // Each 64 KiB window from the start must hold a single letter throughout, so no chunk was split
  // or interleaved with another; the order between threads is not checked.
  for (std::size_t at = 0; at < saved.size(); at += chunk_bytes) {
    ASSERT_EQ(std::count(saved.begin() + static_cast<std::ptrdiff_t>(at),
                         saved.begin() + static_cast<std::ptrdiff_t>(at + chunk_bytes), saved[at]),
              static_cast<std::ptrdiff_t>(chunk_bytes))
        << "chunk at " << at;
  }
}

}  // namespace

namespace {

// Four instances, each saving one after another into the same folder: every save succeeds, and
// only the saved projects are left.
TEST_F(SaveSessionTest, InstancesSavingIntoOneFolderAllSucceed) {
  constexpr int instances = 4;
  constexpr int saves_each = 300;
  std::vector<std::string> destinations;
  for (int i = 0; i < instances; ++i) destinations.push_back(picked("take" + std::to_string(i) + ".velkor"));
  std::vector<std::thread> running;
  std::vector<std::vector<std::string>> failures(instances);
  for (int i = 0; i < instances; ++i) {
    running.emplace_back([&, i] {
      // One ProjectSave per thread, each running 300 begin, chunk and finish rounds into its own
      // destination, so every begin's stale clean-up runs while the other instances' temporary
      // files are live.
      ProjectSave save(scope_);
      for (int n = 0; n < saves_each; ++n) {
        const std::string content = std::to_string(i) + ":" + std::to_string(n);
        for (const auto& failed : {text_of(save.begin(destinations[i])), text_of(save.chunk(bytes(content))),
                                   text_of(save.finish(true))}) {
          if (!failed.empty()) failures[i].push_back(failed);
        }
      }
    });
  }
  for (auto& instance : running) instance.join();
  for (int i = 0; i < instances; ++i) {
    EXPECT_EQ(failures[i], std::vector<std::string>{}) << "instance " << i;
    // Each destination holds its instance's last round, for example "2:299" for instance 2.
    EXPECT_EQ(read(destinations[i]), std::to_string(i) + ":" + std::to_string(saves_each - 1));
  }
  // Exactly four entries: the four destinations, with no temporary file left behind.
  EXPECT_EQ(entries().size(), static_cast<std::size_t>(instances));
}

}  // namespace
