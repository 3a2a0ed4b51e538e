/*
 * Joins tree paths as plain text, without checking or encoding what it is given.
 */
#include "published/tree_paths.h"

std::string statementPathOf(std::string_view treePath) { return std::string(treePath) + std::string(kStatementSuffix); }

std::string gameFilePath(std::string_view target) { return std::string(kTreeGameFiles) + "/" + std::string(target); }

std::string servedPathOf(std::string_view treePath) { return "/" + std::string(treePath); }
