#pragma once
// What is wrong with the catalogue file, beside the reader's own text (which says "absent" for
// every file it could not load): the path and the cause, in the words of cp.

#include <filesystem>
#include <string>

namespace installer {

// For the text a catalogue reader gave about `path`: "cannot read 'PATH': No such file or
// directory", "'PATH' is empty", "'PATH' is a folder, not a file", "'PATH' is not well-formed
// XML (or its entities expand too far)", "'PATH' has no BannerList under MenuRes".
std::string CatalogueProblem(const std::filesystem::path& path, const std::string& readerText);

// The reader's text and, on a line of its own, the problem.
std::string CatalogueFailureText(const std::filesystem::path& path, const std::string& readerText);

}  // namespace installer
