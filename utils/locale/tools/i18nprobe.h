#ifndef I18NPROBE_H
#define I18NPROBE_H

// Command groups of the i18nprobe driver. Each runs the command named by
// argv[1] and answers its exit code, or kProbeNotMine for a command of another group.
constexpr int kProbeUsageExit = 2;
constexpr int kProbeNotMine = -1;

int probe_usage();
int probe_date_command(int argc, char **argv);
int probe_charset_command(int argc, char **argv);
int probe_convert_command(int argc, char **argv);
int probe_collation_command(int argc, char **argv);
int probe_message_command(int argc, char **argv);

#endif
