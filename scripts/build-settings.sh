# Sourced by the entry scripts: product settings of the build, each taken from
# the environment when set there.
#
# The backup password is shared by every installation that restores another's
# backups; builds with different values cannot read each other's backups.
export TARNVIK_BACKUP_PASSWORD="${TARNVIK_BACKUP_PASSWORD:-basic-person}"
