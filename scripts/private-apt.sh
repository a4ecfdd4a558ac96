# Sourced by the scripts that fetch from Debian's archive without touching the machine's
# own APT state (scripts/build-arm64x-toolchain.sh, scripts/unpack-arm64-wine.sh):
#   private_apt <folder> <architecture> [<archives folder>]
# writes an APT configuration of its own into <folder>/apt.conf and exports APT_CONFIG
# to it: the sources of <folder>/sources.list alone (the caller writes it), lists, cache
# and an empty package status in <folder> (nothing counts as installed, so a download
# takes every dependency), packages of <architecture> without their recommendations,
# downloaded into <archives folder> (default: <folder>/cache/archives).
private_apt() {
  apt_dir=$1
  apt_architecture=$2
  apt_archives=${3:-$1/cache/archives}
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/state" "$apt_dir/parts" "$apt_dir/cache" "$apt_archives/partial"
  : >"$apt_dir/state/status"
  cat >"$apt_dir/apt.conf" <<EOF
APT::Architecture "$apt_architecture";
APT::Architectures { "$apt_architecture"; };
APT::Install-Recommends "false";
APT::Sandbox::User "root";
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/parts";
Dir::Etc::Preferences "$apt_dir/parts/none";
Dir::Etc::PreferencesParts "$apt_dir/parts";
Dir::State "$apt_dir/state";
Dir::State::Lists "$apt_dir/lists";
Dir::State::status "$apt_dir/state/status";
Dir::Cache "$apt_dir/cache";
Dir::Cache::archives "$apt_archives";
Debug::NoLocking "true";
EOF
  export APT_CONFIG="$apt_dir/apt.conf"
}
