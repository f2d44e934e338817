# Sourced by the entry scripts: product settings of the build, each taken from
# the environment when set there.
#
# The backup password is shared by every installation that restores another's
# backups; builds with different values cannot read each other's backups.
export TARNVIK_BACKUP_PASSWORD="${TARNVIK_BACKUP_PASSWORD:-basic-person}"

# The maker's web service: the back end's allowed host and, derived from it,
# the interface's About page. The default is a development name under the
# reserved ".example" domain; a released build sets the maker's host.
export TARNVIK_WEB_SERVICE_HOST="${TARNVIK_WEB_SERVICE_HOST-tarnvik.example}"
