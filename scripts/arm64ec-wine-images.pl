#!/usr/bin/perl
# Writes a 1x1 stand-in for every icon, cursor and bitmap that a resource script of the
# Wine source tree names and the tree lacks (Debian's repack leaves out the ones Wine
# draws from its SVG files). Each is a valid file of its kind, so that the resource
# compiler takes it.
#   arm64ec-wine-images.pl <wine source folder>
# Prints the files it wrote. Used by scripts/build-arm64ec-wine.sh.
use strict;
use warnings;
use File::Basename qw(dirname);
use File::Find qw(find);

my $root = shift or die "usage: arm64ec-wine-images.pl <wine source folder>\n";

# One 32-bit pixel and its mask row, as icons and cursors hold their images.
my $pixels = pack('V', 0xff808080);
my $mask = pack('V', 0);
sub dib_header { my ($height) = @_; return pack('VllvvVVllVV', 40, 1, $height, 1, 32, 0, 0, 0, 0, 0, 0); }
my $image = dib_header(2) . $pixels . $mask;

sub icon_file {
    my ($type) = @_;
    # ICONDIR, then one entry: size 1x1, colour count 0, planes or hot spot, bits or hot spot.
    my ($a, $b) = $type == 1 ? (1, 32) : (0, 0);
    return pack('vvv', 0, $type, 1) . pack('CCCCvvVV', 1, 1, 0, 0, $a, $b, length($image), 22) . $image;
}
my %contents = (
    ico => icon_file(1),
    cur => icon_file(2),
    bmp => pack('a2VvvV', 'BM', 14 + 40 + 4, 0, 0, 54) . dib_header(1) . $pixels,
);

my @scripts;
find(sub { push @scripts, $File::Find::name if /\.rc$/ && -f $_ }, "$root/dlls", "$root/programs");
my %written;
for my $script (sort @scripts) {
    open(my $in, '<', $script) or die "$script: $!\n";
    my $dir = dirname($script);
    while (my $line = <$in>) {
        while ($line =~ /([\w.\/-]+)\.(ico|cur|bmp)\b/g) {
            my ($name, $kind) = ($1, $2);
            my $file = "$dir/$name.$kind";
            next if -e $file || $written{$file};
            open(my $out, '>:raw', $file) or die "$file: $!\n";
            print $out $contents{$kind};
            close($out);
            $written{$file} = 1;
            print "$file\n";
        }
    }
    close($in);
}
