// The commands of tarvex-sfx; each returns the process exit status
// (0 done, 1 refused input, 2 usage). argv[0] is the command's name.
#pragma once

int CmdMake(int argc, char** argv);
int CmdVerify(int argc, char** argv);
int CmdInfo(int argc, char** argv);
int CmdExtract(int argc, char** argv);
int CmdList(int argc, char** argv);
int CmdTest(int argc, char** argv);
