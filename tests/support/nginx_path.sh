# Sourced by the scripts that run nginx: Debian installs it in /usr/sbin,
# which is on root's PATH but not on a normal user's.
if ! command -v nginx >/dev/null; then
  for nginx_folder in /usr/sbin /sbin /usr/local/sbin; do
    if [[ -x $nginx_folder/nginx ]]; then
      PATH="$PATH:$nginx_folder"
      break
    fi
  done
  unset nginx_folder
fi
