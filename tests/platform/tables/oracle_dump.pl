# Prints a table as Perl's XBase reads it (record order, deleted flag first): fields separated
# by \x1f, line breaks inside values escaped; numbers with four decimals. XBase knows no nulls.
use strict;
use warnings;
use XBase;
use Encode qw(decode encode);

my $t = XBase->new($ARGV[0]) or die XBase->errstr;
my @names = grep { $_ ne '_NULLFLAGS' } $t->field_names;
my %type;
@type{$t->field_names} = $t->field_types;
binmode STDOUT;
for my $i (0 .. $t->last_record) {
  my $r = $t->get_record_as_hash($i);
  my @out = ($r->{_DELETED} ? '*' : ' ');
  for my $n (@names) {
    my $v = $r->{$n};
    my $ty = $type{$n};
    if ($ty eq 'L') { $v = (defined $v && $v ? 'T' : 'F'); }
    elsif ($ty eq 'T') {  # seconds since 1970; the empty datetime is Julian day 0
      my $days = defined $v ? int(($v + 210866803200) / 86400 + 1e-9) : 0;
      if ($days <= 0) { $v = ''; }
      else { my @t = gmtime($v); $v = sprintf('%04d%02d%02d%02d%02d%02d', $t[5] + 1900, $t[4] + 1, @t[3, 2, 1, 0]); }
    }
    elsif (!defined $v) { $v = $ty =~ /[NF]/ ? '0.0000' : ''; }  # blank numbers read as zero
    elsif ($ty eq 'I') { $v -= 2**32 if $v >= 2**31; $v = sprintf('%.4f', $v); }  # XBase reads I unsigned
    elsif ($ty =~ /[NFYB]/) { $v = sprintf('%.4f', $v eq '' ? 0 : $v); }
    elsif ($ty eq 'C') { $v =~ s/ +$//; }
    elsif ($ty =~ /[GW]/) { $v = unpack('H*', $v); }
    $v = encode('UTF-8', decode('cp1252', $v)) unless $ty =~ /[NFIYBLT]/;
    $v =~ s/\\/\\\\/g; $v =~ s/\r/\\r/g; $v =~ s/\n/\\n/g;
    push @out, $v;
  }
  print join("\x1f", @out), "\n";
}
