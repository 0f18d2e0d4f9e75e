/*
 * Turns a project into an installer file. MakeInstallerSpec copies the engine bytes and the
 * project's settings, with the master record encoded, into a spec. BuildInstaller reads that
 * record back to check it, fills in the entry sizes, and opens an InstallerStreamWriter. It then
 * lets BuildArchive hand each compressed block straight to the writer and finishes the writer only
 * after every block was accepted. The Bytes overload runs the same path into memory and fills
 * `out` only on success.
 */
#include "builder/build.h"

#include "builder/project_archive.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace bv {

InstallerSpec MakeInstallerSpec(const Project& project, const Bytes& engine) {
  InstallerSpec spec;
  spec.engine = engine;
  spec.master_record = WriteMasterRecord(project.record);
  spec.product_flags2 = project.product_flags2;
  spec.blowfish = project.blowfish;
  spec.key = project.key;
  spec.xz_preset = project.xz_preset;
  spec.archive_placement = project.record.archive_placement;
  return spec;
}

bool BuildInstaller(const Project& project, const Bytes& engine, InstallerOutput& out, std::string& error,
                    InstallerLayout* layout) {
  InstallerSpec spec = MakeInstallerSpec(project, engine);
  // Read back what was written, as the engine will: a project that the engine would
  // refuse is an error here, not a corrupt installer later.
  MasterRecord check;
  if (int corrupt = ReadMasterRecord(spec.master_record, check); corrupt != 0) {
    error = "the settings break a limit of the installation data (corrupt error " + std::to_string(corrupt) + ")";
    return false;
  }
  // The size table goes into the spec before Begin receives it; a missing or oversized file stops
  // the build here with the message set.
  if (!ArchiveEntrySizes(project.archive.entries, spec.entry_sizes, error)) return false;
  InstallerStreamWriter writer;
  if (!writer.Begin(spec, out, error)) return false;
  ArchiveBlockSink sink = [&writer](std::vector<uint8_t>& stored, std::string& e) { return writer.AddBlock(stored, e); };
  // With &&, Finish runs only when every block was compressed and accepted; otherwise the message
  // BuildArchive left in `error` is returned.
  return BuildArchive(project.archive.entries, project.archive.options, sink, error) && writer.Finish(error, layout);
}

bool BuildInstaller(const Project& project, const Bytes& engine, Bytes& out, std::string& error,
                    InstallerLayout* layout) {
  Bytes installer;
  MemoryOutput output(installer);
  if (!BuildInstaller(project, engine, output, error, layout)) return false;
  // Swapping only after success leaves `out` untouched when the build fails part-way.
  out.swap(installer);
  return true;
}

std::string FindEngine(const std::string& explicit_path, const std::string& builder_path) {
  if (!explicit_path.empty()) return explicit_path;
  std::error_code ec;
  std::filesystem::path self = std::filesystem::canonical(builder_path, ec);
  // When the path cannot be resolved, the engine is still looked for beside the path as given.
  if (ec) self = builder_path;
  return (self.parent_path() / "brevandor-engine.exe").string();
}

bool ReadWholeFile(const std::string& path, Bytes& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read";
    return false;
  }
  // An empty file gives an empty `out` and true.
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace bv
